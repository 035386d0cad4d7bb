#pragma once
// The sent log of a send run: the mails that left for the server but are not yet in the sent box
// for good. Each entry is synced as soon as the server took the mail, so that the moves to the sent
// box can be grouped into one transaction: a run that dies before a group is committed leaves the
// entries, and the next run moves those mails instead of sending them again. At most the mail in
// hand when the process died goes out twice.

#include "engine/core/MailRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

class SentLog {
public:
    struct Entry {
        int32_t mailId = 0;
        SYSTEMTIME sent{};
    };

    // The log of the account folder (code page 932 path ending in a separator).
    explicit SentLog(const std::string& folder);
    ~SentLog();
    SentLog(const SentLog&) = delete;
    SentLog& operator=(const SentLog&) = delete;

    // The entries a run left behind; whole entries only (a torn last one is dropped).
    std::vector<Entry> read() const;
    // Appends an entry and syncs it; false when it could not be made durable.
    bool add(const Entry& entry);
    // Empties the log once its mails are in the sent box for good.
    bool clear();

private:
    std::string m_path; // file-system path
    int m_fd = -1;
};

} // namespace tv
