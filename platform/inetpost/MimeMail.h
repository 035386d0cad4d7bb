#pragma once
// Reading a mail into its headers, text and attachments (MIME structure by GMime, texts by
// MimeText), and writing one.

#include "platform/inetpost/MimeText.h"

#include <QDateTime>

#include <cstdint>
#include <functional>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::inet::detail {

struct ParsedAttachment {
    std::string name; // safe base name, empty when the part has none
    std::string data; // decoded content, when the mail was read into memory
    std::string file; // file-system path of the decoded content, when the mail was read into files
};

struct ParsedMail {
    std::vector<std::pair<std::string, std::string>> headers; // name as written, raw value
    std::string text;                                         // code page 932, CRLF lines
    std::vector<ParsedAttachment> attachments;

    // The raw value of the first header of that name (case-insensitive); nullptr when missing.
    const std::string* header(std::string_view name) const;
};

// Bytes kept in memory up to a threshold, then in an unnamed temporary file: a mail of any size
// costs bounded memory.
class Spool {
public:
    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // False when the bytes could not be kept (the disk is full, memory ran out); the spool is then
    // broken and keeps nothing more.
    bool append(std::string_view bytes);
    bool broken() const { return m_broken; }
    std::uint64_t size() const { return m_size; }
    const std::string& memory() const { return m_memory; } // the bytes while they are in memory
    int fd() const { return m_fd; }                        // the file once they are not; else -1

    static constexpr size_t kMemoryLimit = 4 << 20;

private:
    std::string m_memory;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_broken = false;
};

// The mail as GMime's parser gets it, built line by line (each line with its line end): every header
// field of the mail, of its parts and of mails inside it at most a few KiB long (GMime decodes some
// fields in time that grows with the square of their length). Linear in the mail's size; the memory
// it keeps is bounded whatever the mail's shape.
class ParserInput {
public:
    explicit ParserInput(Spool& out) : m_out(out) {}
    void line(std::string_view line);
    void finish();

private:
    void flushField();
    void emit(std::string_view bytes) { m_out.append(bytes); }

    Spool& m_out;
    std::vector<std::string> m_boundaries;
    bool m_inHeader = true;
    bool m_nextIsMessage = false; // the block's Content-Type is message/...: a header block follows
    std::string m_field;          // the field being read, folding included, cut at a bound
    std::uint64_t m_fieldSize = 0;
};

// Reads the headers and, with whole, the text and the attachments into memory. The first text/plain
// part that is not marked as attachment is the text; every other leaf part is an attachment.
ParsedMail parseMail(std::string_view raw, bool whole);

enum class BodyResult { Ok, TooLarge, FileError };

// Reads the text and the attachments of a mail given as its ParserInput: the text into memory; the
// attachments of a mail held in memory into memory too (no part is larger than its encoded form),
// those of a mail spooled to a file each into a file "<n>/<name>" in the folder that folder() makes
// (called only for such a mail with attachments; "" when it cannot). A part whose decoded content
// could exceed partLimit bytes is TooLarge; nothing of it is decoded.
BodyResult parseBody(const Spool& input, ParsedMail& mail, std::uint64_t partLimit,
                     const std::function<std::string()>& folder);

// An RFC 5322 date (loosely) as local date and time; invalid when unreadable.
QDateTime parseDate(std::string_view text);
// An RFC 5322 date of a local date and time.
std::string formatDate(const QDateTime& when);

// Priority 2 highest ... -2 lowest from X-Priority (1-5) or Importance.
int priorityOf(const ParsedMail& mail);

} // namespace tv::inet::detail
