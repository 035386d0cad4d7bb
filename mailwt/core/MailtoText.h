#pragma once
// mailto: links (RFC 6068) as the compose tool reads them.

#include <string>
#include <string_view>

namespace tv::mailwt {

// The fields of a mailto link, %-escapes decoded; bytes as the link carried them (UTF-8, or a legacy
// link's code page 932).
struct MailtoFields {
    std::string to, cc, bcc, subject, body;
};

// Decodes %-escapes once, left to right: "%" and two hexadecimal digits give that byte. An escape
// whose two digits are letters of mixed case ("%aB"), an incomplete one and "%00" (no NUL may enter a
// C string) stay as they are; a decoded "%" never starts another escape.
std::string decodeUrlEscapes(std::string_view text);

// Splits a mailto text. A leading "mailto:" (any case) is dropped; the addresses run up to the first
// "?" or "&", the header fields after it are separated by "?" and "&" in any order (neither may
// stand unescaped in a value). Names are compared without regard to case: subject and body (the last
// one counts), cc and bcc (repeated ones are joined with ","); others are ignored. A text without
// fields is all addresses. Each part is decoded after the split.
MailtoFields parseMailto(std::string_view text);

// True when text begins with prefix, ASCII letters compared without regard to case.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

} // namespace tv::mailwt
