/*
 * Recognises URLs and mail addresses with one forward pass over NUL-terminated code page 932 text.
 * FindLink first searches for a link's beginning, then extends it until a byte that its kind does
 * not allow. FindLinkAt calls it repeatedly, resuming at the end of each link, until one covers
 * the wanted offset.
 */
#include "editor/LinkScanner.h"

#include "editor/SjisText.h"

#include <cstring>

namespace tv::edit {

namespace {

constexpr const char* kSchemes[] = {"http://",   "https://", "ftp://",    "news:",   "file://",
                                    "telnet://", "nntp://",  "gopher://", "wais://", "prospero://"};

bool printable(unsigned char c) { return c >= 33 && c <= 126; }

bool isDoubleByte(const char* p)
{
    return SjisIsLead(static_cast<unsigned char>(p[0])) && SjisIsTrail(static_cast<unsigned char>(p[1]));
}

// Length of a double-byte character and what follows up to and including the next "." within 30
// bytes (before any "/" and the end), else 0.
int wideRunToDot(const char* p)
{
    // Starts at 2 to step over the double-byte character itself. "." and "/" lie below the
    // Shift-JIS trail byte range, so comparing single bytes cannot mistake half a character for
    // them. A character directly followed by ".jp" gives 3.
    for (int i = 2; i < 32 && p[i] != '\0'; ++i) {
        if (p[i] == '/')
            return 0;
        if (p[i] == '.')
            return i + 1;
    }
    return 0;
}

} // namespace

int UrlSchemeLength(const char* text)
{
    for (const char* s : kSchemes) {
        const size_t n = std::strlen(s);
        if (std::strncmp(text, s, n) == 0)
            return static_cast<int>(n);
    }
    return 0;
}

int IsUrlChar(unsigned char c)
{
    // strchr also finds the terminating NUL of its set, but printable has already rejected byte 0.
    if (!printable(c) || std::strchr("!\"'()*,<>[]^{}", c) != nullptr)
        return 0;
    return c;
}

int IsMailChar(unsigned char c)
{
    if (!printable(c) || std::strchr("!\"#$%&'()*+,/:;<>=?[]\\^{}|", c) != nullptr)
        return 0;
    return c;
}

LinkKind FindLink(const char* text, const char** start, const char** end)
{
    enum { Outside, Local, Domain } state = Outside;
    const char* candidate = nullptr;
    const char* p = text;
    LinkKind found = LinkKind::None;
    while (*p != '\0') {
        if (found != LinkKind::None) {
            if (isDoubleByte(p)) {
                // A link may continue through double-byte text if a "." follows soon enough;
                // otherwise it ends before this character.
                const int n = wideRunToDot(p);
                if (n == 0)
                    break;
                p += n;
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(*p);
            if ((found == LinkKind::Url ? IsUrlChar(c) : IsMailChar(c)) == 0)
                break;
            ++p;
            continue;
        }
        if (isDoubleByte(p)) {
            state = Outside;
            p += 2;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (state == Outside) {
            // Schemes are tested only in the Outside state, so one that directly follows a mail
            // character is not recognised.
            if (const int n = UrlSchemeLength(p); n > 0) {
                candidate = p;
                found = LinkKind::Url;
                p += n;
                continue;
            }
            if (IsMailChar(c) != 0) {
                candidate = p;
                state = c == '@' ? Domain : Local;
            }
            ++p;
            continue;
        }
        if (state == Local) {
            if (c == '@')
                state = Domain;
            else if (IsMailChar(c) == 0)
                state = Outside;
            ++p;
            continue;
        }
        // domain part
        if (c == '.') {
            found = LinkKind::Mail;
            ++p;
            continue;
        }
        if (IsMailChar(c) == 0)
            state = Outside;
        ++p;
    }
    if (found == LinkKind::None)
        return LinkKind::None;
    *start = candidate;
    *end = p;
    return found;
}

LinkKind FindLinkAt(const char* text, int offset, int* start, int* end)
{
    const char *s = nullptr, *e = nullptr;
    // Each link found is at least one byte long, so the search advances. When no link holds the
    // offset, *start and *end stay untouched.
    for (const char* from = text; *from != '\0'; from = e) {
        const LinkKind kind = FindLink(from, &s, &e);
        if (kind == LinkKind::None)
            break;
        if (offset >= s - text && offset < e - text) {
            *start = static_cast<int>(s - text);
            *end = static_cast<int>(e - text);
            return kind;
        }
    }
    return LinkKind::None;
}

} // namespace tv::edit
