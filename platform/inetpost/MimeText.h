#pragma once
// Mail text conversions between the bytes on the wire and code page 932: charset guessing for bodies
// and raw 8-bit headers, RFC 2047 encoded words (read loosely, written as ISO-2022-JP B words),
// header parameters (RFC 2231), address lists, line wrapping and safe file names.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tv::inet {

// The encoding of bytes that carry no (trustworthy) label: ISO-2022-JP when they hold an escape
// sequence, UTF-8 when they are valid UTF-8, then Shift_JIS (code page 932), then EUC-JP.
enum class RawCharset { Ascii, Jis, Utf8, Sjis, Euc };
RawCharset detectCharset(std::string_view bytes);
std::string rawToCp932(std::string_view bytes, RawCharset charset);
inline std::string rawToCp932(std::string_view bytes) { return rawToCp932(bytes, detectCharset(bytes)); }

// Text bytes with their MIME charset label as code page 932. ISO-2022-JP is read as the code page
// 932 superset; a label that the bytes plainly contradict (Shift_JIS bytes labelled UTF-8, UTF-8
// bytes labelled Shift_JIS, 8-bit bytes labelled ISO-2022-JP or US-ASCII) is overruled.
std::string decodeText(std::string_view charset, std::string_view bytes);

// Removes header folding (CRLF or LF followed by blank or tab).
std::string unfold(std::string_view raw);
// A raw header value (folded, possibly with encoded words and raw 8-bit bytes) as code page 932.
// Encoded words are decoded wherever they stand; adjacent words of one charset are joined as bytes
// before their charset is decoded, and blanks between encoded words are dropped.
std::string decodeHeader(std::string_view raw);
// The same with the charset of raw 8-bit bytes given (that of the whole header a piece came from).
std::string decodeHeader(std::string_view raw, RawCharset rawCharset);

// Parameters of a Content-Type or Content-Disposition value: the value before the first ';' (lower
// case) and the parameters by lower-case name, RFC 2231 continuations and charsets decoded, other
// values decoded like headers.
struct HeaderParams {
    std::string value;
    std::map<std::string, std::string> params;
};
HeaderParams parseParams(std::string_view raw);

// One mailbox of an address list. name is as written (unquoted), addr the bare address.
struct Address {
    std::string name;
    std::string addr;
};
// Splits an address list at the commas between mailboxes (not inside quotes, comments or angle
// brackets), unquotes the names and takes comments as names of bare addresses. With sjis set the
// text is code page 932 and trail bytes are never taken for quoting characters.
std::vector<Address> parseAddressList(std::string_view text, bool sjis);

// A display name as an address list holds it (code page 932): in double quotes, with a backslash
// before ", \ and a lead byte without its trail byte, when it holds a special character ()<>[]:;@\,." ;
// else as it is. Trail bytes of double-byte characters are neither specials nor escaped.
std::string quoteDisplayName(std::string_view name);

// An address list for display and for handing on: "name <addr>" (the name quoted when it holds
// special characters) or the bare address, joined by ", ". Names are code page 932.
std::string formatAddressList(const std::vector<Address>& list);
// A raw address header (To, Cc, Reply-To) decoded into the form of formatAddressList.
std::string decodeAddressHeader(std::string_view raw);

// Header text for writing: ASCII text as it is, anything else as RFC 2047 B words in ISO-2022-JP
// (each at most 75 characters, never splitting a character, folded with CRLF and a blank).
std::string encodeHeaderText(std::string_view cp932);
// An address list as a header value: names encoded or quoted as needed, one mailbox per line.
std::string encodeAddressList(const std::vector<Address>& list);

// Code page 932 text with CRLF line ends, each line cut at lineLength bytes (0: no cut) without
// splitting a double-byte character.
std::string wrapText(std::string_view cp932, int lineLength);

// A name from outside reduced to a safe base name: no folder parts, no control characters, not "."
// or "..", short enough for the file system. Empty when nothing usable remains.
std::string safeBaseName(std::string_view cp932);

// Base64 of bytes, in lines of 76 characters ended by CRLF.
std::string base64Lines(std::string_view bytes);

} // namespace tv::inet
