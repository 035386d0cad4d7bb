#pragma once
// The window-free half of the mail helper that the list frame, the list view and the viewer embed:
// fetching and releasing the engine's mail data object of a row, box kinds and date captions, the
// header lines of a mail, and the spoken summary of its attachments.

#include "mllist/core/MailRow.h"

#include <string>
#include <vector>

class CMailData;

namespace tv {

// A mail data object fetched from the engine (event 171) and released (event 172) with this object.
class FetchedMail {
public:
    FetchedMail() = default;
    FetchedMail(const MlEngine* engine, intptr_t handle);
    ~FetchedMail();
    FetchedMail(FetchedMail&& other) noexcept;
    FetchedMail& operator=(FetchedMail&& other) noexcept;
    FetchedMail(const FetchedMail&) = delete;
    FetchedMail& operator=(const FetchedMail&) = delete;

    explicit operator bool() const { return m_data != nullptr; }
    CMailData* operator->() const { return m_data; }
    CMailData& operator*() const { return *m_data; }
    CMailData* get() const { return m_data; }
    intptr_t handle() const { return m_handle; }

private:
    void release();
    const MlEngine* m_engine = nullptr;
    intptr_t m_handle = 0;
    CMailData* m_data = nullptr;
};

} // namespace tv

class CMlMailHelper {
public:
    // The mail of the list block, with body and attachment list when full; empty without engine or set.
    static tv::FetchedMail GetMail(const MlListBlock& block, bool full);
    // 2 for the outbox and the sent box, 1 for every other position.
    static int GetBoxKind(int boxPosition) { return int(tv::boxKindOf(boxPosition)); }
    // "受信日時", "作成日時", "送信日時" (short: "受信", "作成", "送信").
    const std::string& GetDateCaption(int boxPosition, bool shortForm);
    // The header lines of the row's mail: subject, sender and recipients, attachments, date.
    void BuildHeaderLines(const MlMailRow& row, std::vector<std::string>& lines);
    // The spoken summary of the row's attachments; empty when the mail cannot be fetched.
    std::string AttachmentSummary(const MlMailRow& row);

private:
    std::string m_caption;
};
