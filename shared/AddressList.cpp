#include "shared/AddressList.h"

#include "platform/codepage/CodePage.h"
#include "shared/PmxEdit.h"

namespace tv {

std::vector<std::string_view> splitAddressList(std::string_view list)
{
    std::vector<std::string_view> items;
    if (list.empty())
        return items;
    bool quoted = false;
    int angle = 0;
    size_t start = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto c = static_cast<unsigned char>(list[i]);
        if (cp::isLeadByte(c) && i + 1 < list.size()) {
            ++i;
            continue;
        }
        if (quoted) {
            if (c == '\\' && i + 1 < list.size())
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            ++angle;
        } else if (c == '>' && angle > 0) {
            --angle;
        } else if (c == ',' && angle == 0) {
            items.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    items.push_back(list.substr(start));
    return items;
}

namespace {

// The item without the double quotes around a quoted display name, so that the splitter of a single
// address sees no comma inside the quotes.
std::string unquoted(std::string_view item)
{
    std::string out;
    out.reserve(item.size());
    for (size_t i = 0; i < item.size(); ++i) {
        const auto c = static_cast<unsigned char>(item[i]);
        if (cp::isLeadByte(c) && i + 1 < item.size()) {
            out.append(item.substr(i, 2));
            ++i;
        } else if (c != '"') {
            out.push_back(char(c));
        }
    }
    return out;
}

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
    // Trailing: walk whole characters so that a trail byte is never mistaken for a blank.
    for (;;) {
        size_t last = std::string_view::npos;
        size_t lastWidth = 0;
        for (size_t i = 0; i < s.size();) {
            const size_t w = cp::isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
            last = i;
            lastWidth = w;
            i += w;
        }
        if (last == std::string_view::npos || !isTrimByte(s, last, width) || width != lastWidth)
            return s;
        s.remove_suffix(lastWidth);
    }
}

} // namespace

void splitAddressItem(std::string_view item, std::string& name, std::string& address)
{
    CAddrEdit::SplitAddress(unquoted(item).c_str(), name, address);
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
    return name.empty() ? address : name;
}

bool addressesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (cp::isLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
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
