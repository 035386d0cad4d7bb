#pragma once
// Address lists as mail headers, the compose rows, requests and the engine hold them (code page 932),
// the one owner of their format: items separated by commas. A comma inside double quotes
// ("Suzuki, Ichiro" <a@b>) or angle brackets does not separate, and the trail byte of a double-byte
// character is never taken for a separator or a quote.

#include <string>
#include <string_view>
#include <vector>

namespace tv {

// The items of the list as they stand (blanks kept); an empty list gives no items, an empty item between
// two commas is kept as an empty item.
std::vector<std::string_view> splitAddressList(std::string_view list);

// Splits one item ("Name <addr>", a quoted name, a bare address or free text) into its display name
// and its mail address (either may be empty), both trimmed; a quoted name loses its quotes and
// escapes, and nothing inside the quotes counts as "<", ">" or "@".
void splitAddressItem(std::string_view item, std::string& name, std::string& address);
// One item as a list holds it, the form splitAddressItem reads back: the display name (quoted when it
// holds a special character, inet::quoteDisplayName) directly followed by the address in angle
// brackets; the address alone without a name, the name alone without an address.
std::string formatAddressItem(std::string_view name, std::string_view address);
// The address part of one item ("Name <addr>" or a bare address); empty when the item has none.
std::string addressOfItem(std::string_view item);
// The name of one item, or its address when it has no name.
std::string displayNameOfItem(std::string_view item);
// The same for an item already split by splitAddressItem.
inline const std::string& displayNameOf(const std::string& name, const std::string& address)
{
    return name.empty() ? address : name;
}

// Equal mail addresses, without regard to ASCII letter case.
bool addressesEqual(std::string_view a, std::string_view b);

// The list without every item whose address equals the given one (addressesEqual); the remaining
// non-empty items, trimmed of blanks and full-width blanks, joined with ", ".
std::string removeAddressFromList(std::string_view list, std::string_view address);

} // namespace tv
