#pragma once
// Reading a mail into its headers, text and attachments (MIME structure by GMime, texts by
// MimeText), and writing one.

#include "platform/inetpost/MimeText.h"

#include <QDateTime>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::inet::detail {

struct ParsedAttachment {
    std::string name; // safe base name, empty when the part has none
    std::string data; // decoded content
};

struct ParsedMail {
    std::vector<std::pair<std::string, std::string>> headers; // name as written, raw value
    std::string text;                                         // code page 932, CRLF lines
    std::vector<ParsedAttachment> attachments;

    // The raw value of the first header of that name (case-insensitive); nullptr when missing.
    const std::string* header(std::string_view name) const;
};

// Reads the headers and, with whole, the text and the attachments. The first text/plain part that is
// not marked as attachment is the text; every other leaf part is an attachment.
ParsedMail parseMail(std::string_view raw, bool whole);

// An RFC 5322 date (loosely) as local date and time; invalid when unreadable.
QDateTime parseDate(std::string_view text);
// An RFC 5322 date of a local date and time.
std::string formatDate(const QDateTime& when);

// Priority 2 highest ... -2 lowest from X-Priority (1-5) or Importance.
int priorityOf(const ParsedMail& mail);

} // namespace tv::inet::detail
