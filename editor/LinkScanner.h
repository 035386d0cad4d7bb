#pragma once
// Finding URLs and mail addresses in a line of code page 932 text, for colouring, the link commands
// and reading.

namespace tv::edit {

enum class LinkKind : int { None = 0, Url = 1, Mail = 2 };

// Length of the URL scheme the text begins with ("http://", "https://", ...); 0 when none.
int UrlSchemeLength(const char* text);
// The byte when it may stand in a URL / a mail address, else 0.
int IsUrlChar(unsigned char c);
int IsMailChar(unsigned char c);
// The first link in the NUL-terminated text: start is its first byte, end the first byte after it.
LinkKind FindLink(const char* text, const char** start, const char** end);
// The link that holds the byte at offset in the NUL-terminated text, as offsets [start, end).
LinkKind FindLinkAt(const char* text, int offset, int* start, int* end);

} // namespace tv::edit
