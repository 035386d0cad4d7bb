#pragma once
// Reading a mail export file (MailExport.h) or a similar text of mails back into a box: each mail is
// parsed from the file's text and stored through the engine as a new mail.
//
// Field names count only at the start of a line of a header block, so "Bcc: " is never read as "Cc: "
// nor "Reply-To: " as "To: ". A date that parses but names no real time (an unknown month, a day beyond
// its month, hour 24, a year before 1900) is replaced by the current local time.

#include "engine/api/Pvqs.h"
#include "platform/os/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::main {

// Results of the import beyond the mapped engine codes.
enum : int {
    IMPORT_OK = 0,
    IMPORT_NOT_MAIL_TEXT = 2,
    IMPORT_CANNOT_READ = -100,
};

// The engine entry points the import stores through.
struct EngineCalls {
    PVQS_EventFn event = nullptr;
    PVQS_MailDataFn mailData = nullptr;
};

// Engine results as the import reports them: -1..-4 become -31..-34, -11 becomes -41.
int mapEngineResult(intptr_t rc);

class CMailTextImporter {
public:
    enum Field : unsigned {
        FieldDate = 1,
        FieldFrom = 2,
        FieldTo = 4,
        FieldReplyTo = 8,
        FieldCc = 16,
        FieldBcc = 32,
        FieldSubject = 64,
    };

    void Clear();
    // Parses the mail starting at pos (the start of a block) and returns the position of the next
    // mail or the end; pos unchanged when no mail starts there (IsValid false).
    size_t ParseMessage(std::string_view text, size_t pos);
    // Stores the parsed mail into the box of the account: 0 or a mapped engine code.
    int StoreMessage(const EngineCalls& engine, intptr_t account, int32_t boxId) const;

    bool IsValid() const { return m_valid; }
    unsigned Fields() const { return m_fields; }
    const SYSTEMTIME& Date() const { return m_date; }
    // The date to store: the Date field read by the mail layer's date parser (its zone taken into
    // account) as local time, when it names a real time from 1900 on; else the current local time.
    SYSTEMTIME UsableDate() const;
    const std::string& From() const { return m_from; }
    const std::string& To() const { return m_to; }
    const std::string& ReplyTo() const { return m_replyTo; }
    const std::string& Cc() const { return m_cc; }
    const std::string& Bcc() const { return m_bcc; }
    const std::string& Subject() const { return m_subject; }
    std::string_view Body() const { return m_body; }

    // Recognises the value after "Date: " as a date's shape (what makes a block a mail header) and
    // reads its fields as written; false when it has no such shape. The date stored is read by the
    // mail layer's date parser instead (UsableDate).
    static bool ParseDate(std::string_view text, SYSTEMTIME& out);

private:
    bool testHeader(std::string_view text, size_t pos, size_t end);
    void readBody(std::string_view text, size_t bodyStart, size_t& next);
    void readMultipart(std::string_view text, size_t bodyStart, size_t& next);

    bool m_valid = false;
    unsigned m_fields = 0;
    SYSTEMTIME m_date{};
    std::string m_dateText; // the Date field's line
    std::string m_from, m_to, m_replyTo, m_cc, m_bcc, m_subject;
    std::string m_contentType;
    std::string m_boundary;
    std::string_view m_body;
};

// Parses and stores every mail of the text into the box; count is the number stored. Returns 0,
// IMPORT_NOT_MAIL_TEXT when the text does not start with a mail, or the first mapped engine failure.
int importMailText(std::string_view text, const EngineCalls& engine, intptr_t account, int32_t boxId, int& count);
// The largest mail text file imported.
inline constexpr std::uint64_t kMaxImportFileBytes = std::uint64_t(2) << 30;
// Reads a whole file; IMPORT_CANNOT_READ when it is missing, no regular file (checked before it is
// opened), larger than kMaxImportFileBytes or unreadable.
int readImportFile(const std::string& path, std::string& out);

} // namespace tv::main
