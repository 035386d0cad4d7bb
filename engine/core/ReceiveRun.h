#pragma once
// The receive run as a task without windows: fetches an account's mails from its POP3 server, stores
// those not stored yet into its inbox, writes the receive log and cleans the server up. It reports to
// an observer (the receive window, or a test) and keeps the account's store open for the whole run.

#include "engine/core/RunObserver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class CAccount;
class CMailData;
class CMailLog;

namespace tv::inet {
class InetError;
class Mails;
class Pop3Client;
} // namespace tv::inet

// Result flag of a run.
inline constexpr int kReceiveRunning = 0;
inline constexpr int kReceiveComplete = 1;
inline constexpr int kReceiveCancelled = 2;

namespace tv {

using ReceiveObserver = RunObserver;

class ReceiveRun {
public:
    ReceiveRun(CAccount& account, inet::Pop3Client& client, ReceiveObserver& observer);
    ~ReceiveRun();
    ReceiveRun(const ReceiveRun&) = delete;
    ReceiveRun& operator=(const ReceiveRun&) = delete;

    // The whole run: kReceiveComplete, kReceiveCancelled, or kReceiveRunning when the server failed
    // before the mails could be processed.
    int run();
    // Mails stored by the run.
    int stored() const { return m_stored; }
    // True when connecting, logging in or listing failed: the server was not checked.
    bool unreached() const { return m_unreached; }

    // True when the file's first markup is an <html> tag, after blanks and <!…> declarations.
    // Kept as the engine's public test (CReceiveDlg::IsHtmlFile) for a part's content; the run itself
    // names unnamed parts through the attachment list.
    static bool IsHtmlFile(const std::string& path);

    // Group commit: new mails become durable together every `mails` mails or `milliseconds`, and
    // always before the next mails are fetched and before the server is told to delete anything.
    // Process-wide; for tests and benchmarks.
    static void setBatchLimits(int mails, int milliseconds);

private:
    // Stores the listed mails, last first: 1 no new mail, 0 all stored, -1 a mail failed in the mail
    // component, -2 a mail could not be stored (the last failure decides).
    int receiveMails();
    // Mails taken together, last first: listed mails top down to bottom + 1, whether each is stored
    // already (by top - index), those to fetch and the bytes the listing gave for them.
    struct Group {
        int top = 0;
        int bottom = 0;
        std::uint64_t bytes = 0;
        std::vector<bool> known;
        std::vector<int> fetch;
    };
    static constexpr std::uint64_t kGroupBytes = 4 << 20;
    // The duplicate test of the group that starts at the listed mail top.
    Group testGroup(int top);
    // Asks the server for the group's new mails ahead of reading them.
    void requestGroup(const Group& group);
    // Receives one listed mail (1-based), known to be stored already or not; a failure sets result.
    void receiveMail(int index, bool known, CMailData& mail, CMailLog* log, int& result);
    // Makes the open batch durable when it is full, old enough, or final is set; a failure drops its
    // mails (the server keeps them) and sets result.
    void commitBatch(bool final, int& result);
    void onStatus(const std::string& text);
    // Whether progress at position of total is shown: the first and the last, between them at most
    // one each 100 ms.
    bool progressDue(int total, int position);

    CAccount& m_account;
    inet::Pop3Client& m_client;
    ReceiveObserver& m_observer;
    std::shared_ptr<inet::Mails> m_mails;
    int m_stored = 0;
    std::unordered_set<std::string> m_storedIds; // Message-IDs of the mails stored by the run
    int m_pending = 0;                           // stored into the open batch, not committed yet
    bool m_batchLost = false;                    // a batch could not be made durable
    std::chrono::steady_clock::time_point m_batchStart;
    std::chrono::steady_clock::time_point m_lastProgress;
    bool m_unreached = false;
    bool m_listing = false;
};

} // namespace tv
