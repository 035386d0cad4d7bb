/*
 * Takes a mailto link apart into its address and header fields. parseMailto first cuts the raw
 * text at its separators and only then passes each piece to decodeUrlEscapes, so an escaped "&" or
 * "?" inside a value does not split it. The helpers keep no state, and the results are plain bytes
 * with no code page applied.
 */
#include "mailwt/core/MailtoText.h"

#include <QByteArrayView>

namespace tv::mailwt {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isUpper(char c) { return c >= 'A' && c <= 'F'; }
bool isLower(char c) { return c >= 'a' && c <= 'f'; }

void joinAddress(std::string& list, const std::string& more)
{
    if (more.empty())
        return;
    if (!list.empty())
        list += ',';
    list += more;
}

} // namespace

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           QByteArrayView(text.data(), qsizetype(prefix.size()))
                   .compare(QByteArrayView(prefix.data(), qsizetype(prefix.size())), Qt::CaseInsensitive) == 0;
}

std::string decodeUrlEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "a%4" the test is 3 < 3, so the "%" is copied
        // as an ordinary character.
        if (text[i] == '%' && i + 2 < text.size()) {
            const char a = text[i + 1], b = text[i + 2];
            const int hi = hexValue(a), lo = hexValue(b);
            const bool mixed = (isUpper(a) && isLower(b)) || (isLower(a) && isUpper(b));
            // Skipping both digits keeps the output from being decoded again: "%2541" becomes
            // "%41", not "A".
            if (hi >= 0 && lo >= 0 && !mixed && (hi | lo) != 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

MailtoFields parseMailto(std::string_view text)
{
    if (startsWithNoCase(text, "mailto:"))
        text.remove_prefix(7);
    MailtoFields fields;
    // For "a@b?cc=c" the separator is at 3, so To is "a@b" and the loop reads "cc=c". Without a
    // separator, npos makes substr take the whole text.
    size_t end = text.find_first_of("?&");
    fields.to = decodeUrlEscapes(text.substr(0, end));
    while (end != std::string_view::npos) {
        const size_t start = end + 1;
        end = text.find_first_of("?&", start);
        const std::string_view field = text.substr(start, end == std::string_view::npos ? end : end - start);
        const size_t eq = field.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view name = field.substr(0, eq);
        std::string value = decodeUrlEscapes(field.substr(eq + 1));
        // The equal length turns the prefix test into a full comparison, so "ccx" does not count
        // as "cc".
        auto is = [name](std::string_view known) {
            return name.size() == known.size() && startsWithNoCase(name, known);
        };
        if (is("subject"))
            fields.subject = std::move(value);
        else if (is("body"))
            fields.body = std::move(value);
        else if (is("cc"))
            joinAddress(fields.cc, value);
        else if (is("bcc"))
            joinAddress(fields.bcc, value);
    }
    return fields;
}

} // namespace tv::mailwt
