/*
 * Writes and reads one attachment item, a quoted display name followed by a path in angle
 * brackets. Both directions step over code page 932 pairs whole, because the second byte of a pair
 * can equal a backslash and must not act as an escape.
 */
#include "shared/ComposeProtocol.h"

#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"

namespace tv {

namespace {

bool isPair(std::string_view text, size_t i) { return cp::charLengthAt(text, i) == 2; }

} // namespace

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string attachmentRequestItem(std::string_view name, std::string_view path)
{
    std::string item = "\"";
    for (size_t i = 0; i < name.size(); ++i) {
        if (isPair(name, i)) {
            // The i++ here and the loop's own ++i together skip both bytes of the pair.
            item.append(name.substr(i++, 2));
            continue;
        }
        // A lead byte without its trail byte is escaped: before an escaped quote it would pair with
        // the backslash.
        if (name[i] == '"' || name[i] == '\\' || cp::isLeadByte(static_cast<unsigned char>(name[i])))
            item += '\\';
        item += name[i];
    }
    // The path is not escaped. The name a"b with path /t/x gives "a\"b"</t/x>.
    item += "\"<";
    item += path;
    item += '>';
    return item;
}

bool parseAttachmentRequestItem(std::string_view item, std::string& name, std::string& path)
{
    item = trimBlanks(item);
    if (item.empty() || item.front() != '"')
        return false;
    std::string text;
    size_t i = 1;
    bool closed = false;
    while (i < item.size() && !closed) {
        // Tested before the backslash, so a pair's second byte is not taken for an escape.
        if (isPair(item, i)) {
            text.append(item.substr(i, 2));
            i += 2;
        } else if (item[i] == '\\' && i + 1 < item.size()) {
            text += item[i + 1];
            i += 2;
        } else if (item[i] == '"') {
            closed = true;
            ++i;
        } else {
            text += item[i++];
        }
    }
    const std::string_view rest = trimBlanks(item.substr(i));
    // Three characters are the least, so "<>" with no path is refused. The last '>' closes the
    // path, which may therefore contain others. The outputs are set only on success.
    if (!closed || rest.size() < 3 || rest.front() != '<' || rest.back() != '>')
        return false;
    name = std::move(text);
    path = std::string(rest.substr(1, rest.size() - 2));
    return true;
}

} // namespace tv
