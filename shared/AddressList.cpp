/*
 * Cuts code page 932 address lists into items and items into name and address, and builds such
 * text again. The parsing rests on outsideQuotes, which marks the bytes that may count as
 * separators; splitAddressList and splitAddressItem look for their separators among those bytes.
 * Names then pass through unquoted, and removeAddressFromList chains the steps: split, trim,
 * compare, join. The items of a list are views into the caller's text, which must outlive them.
 */
#include "shared/AddressList.h"

#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "platform/inetpost/MimeText.h"

namespace tv {

namespace {

// Byte offsets of the one-byte characters outside double quotes: quotes and the bytes a backslash
// escapes inside them never count, nor does the trail byte of a double-byte character.
std::vector<bool> outsideQuotes(std::string_view item)
{
    std::vector<bool> outside(item.size(), false);
    bool quoted = false;
    for (size_t i = 0; i < item.size(); ++i) {
        const auto c = static_cast<unsigned char>(item[i]);
        // Both bytes stay unmarked. A trail byte can have the value of "@" or a backslash: the
        // full-width blank is 0x81 0x40, and 0x40 alone is "@".
        if (cp::charLengthAt(item, i) == 2) {
            ++i;
        } else if (quoted) {
            if (c == '\\' && i + 1 < item.size())
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else {
            outside[i] = true;
        }
    }
    return outside;
}

} // namespace

// A comma separates at angle depth 0, so an unclosed "<" keeps the rest of the list in one item.
// In "Suzuki, Ichiro" <a@b>,c@d the comma at byte 7 is quoted and the one at byte 22 separates.
std::vector<std::string_view> splitAddressList(std::string_view list)
{
    std::vector<std::string_view> items;
    if (list.empty())
        return items;
    const std::vector<bool> outside = outsideQuotes(list);
    int angle = 0;
    size_t start = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!outside[i])
            continue;
        if (list[i] == '<') {
            ++angle;
        } else if (list[i] == '>' && angle > 0) {
            // A stray ">" at depth 0 is passed over; a negative depth would stop the commas after
            // it from separating.
            --angle;
        } else if (list[i] == ',' && angle == 0) {
            items.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last item has no comma behind it, so "a,b," gives a third, empty item.
    items.push_back(list.substr(start));
    return items;
}

namespace {

std::string_view trimAscii(std::string_view text)
{
    const char* const blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // Searching backwards byte by byte is sound here, because these blanks lie below 0x40, the
    // lowest trail byte.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

size_t findOutside(std::string_view item, const std::vector<bool>& outside, char c, size_t from)
{
    for (size_t i = from; i < item.size(); ++i)
        if (outside[i] && item[i] == c)
            return i;
    return std::string_view::npos;
}

// The text with its quotes removed and the characters escaped inside them taken as they are.
std::string unquoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (cp::charLengthAt(text, i) == 2) {
            out.append(text.substr(i, 2));
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 1 < text.size()) {
            out.push_back(text[++i]);
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

// width is set whatever the answer is: 1 for an ASCII blank, otherwise the length of the
// full-width blank, so it describes a blank only when the result is true.
bool isTrimByte(std::string_view s, size_t i, size_t& width)
{
    static const std::string fullBlank = cp::sj("　");
    width = 1;
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')
        return true;
    width = fullBlank.size();
    return s.substr(i, width) == fullBlank;
}

std::string_view trimBlanks(std::string_view s)
{
    size_t width = 0;
    while (!s.empty() && isTrimByte(s, 0, width))
        s.remove_prefix(width);
    // Trailing: walk whole characters once so that a trail byte is never mistaken for a blank; the
    // text ends after the last character that is no blank.
    size_t end = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t w = cp::charLengthAt(s, i);
        if (!isTrimByte(s, i, width) || width != w)
            end = i + w;
        i += w;
    }
    return s.substr(0, end);
}

} // namespace

void splitAddressItem(std::string_view item, std::string& name, std::string& address)
{
    // The outputs are emptied before the item is read, so item must not be a view into either of
    // them.
    name.clear();
    address.clear();
    const std::string_view t = trimAscii(item);
    const std::vector<bool> outside = outsideQuotes(t);
    constexpr auto npos = std::string_view::npos;
    const size_t open = findOutside(t, outside, '<', 0);
    const size_t close = open == npos ? npos : findOutside(t, outside, '>', open + 1);
    // The one at-sign outside quotes (from the "<" on, or from the start), not the last character.
    const size_t at = findOutside(t, outside, '@', close == npos ? 0 : open);
    // The search for a second "@" runs to the end of the item, past the ">", so A <a@b> c@d does
    // not count as having one.
    const bool oneAt = at != npos && at + 1 < t.size() && findOutside(t, outside, '@', at + 1) == npos;
    // Suzuki <a@b> gives the name Suzuki and the address a@b. Because the search began at "<", an
    // unquoted "@" in the name does no harm.
    if (close != npos && oneAt && at < close) {
        name = unquoted(trimAscii(t.substr(0, open)));
        address = trimAscii(t.substr(open + 1, close - open - 1));
    } else if (close == npos && oneAt) {
        address = unquoted(t);
    } else {
        // Without a usable "@" the whole item is the name, brackets included: Taro <taro> stays as
        // it is, with an empty address.
        name = unquoted(t);
    }
}

std::string formatAddressItem(std::string_view name, std::string_view address)
{
    if (name.empty())
        return std::string(address);
    std::string text = inet::quoteDisplayName(name);
    if (!address.empty())
        text += "<" + std::string(address) + ">";
    return text;
}

std::string addressOfItem(std::string_view item)
{
    std::string name, address;
    splitAddressItem(item, name, address);
    return address;
}

std::string displayNameOfItem(std::string_view item)
{
    std::string name, address;
    splitAddressItem(item, name, address);
    return displayNameOf(name, address);
}

bool addressesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        // Double-byte characters must match exactly; a trail byte between 0x41 and 0x5A would
        // otherwise be folded like a capital letter.
        if (cp::charLengthAt(a, i) == 2) {
            if (a.substr(i, 2) != b.substr(i, 2))
                return false;
            ++i;
        } else if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string removeAddressFromList(std::string_view list, std::string_view address)
{
    std::string out;
    // An empty address removes no named item. Without that test it would equal the empty address
    // of each free-text item and drop them all.
    for (std::string_view item : splitAddressList(list)) {
        item = trimBlanks(item);
        if (item.empty() || (!address.empty() && addressesEqual(addressOfItem(item), address)))
            continue;
        if (!out.empty())
            out += ", ";
        out += item;
    }
    return out;
}

} // namespace tv
