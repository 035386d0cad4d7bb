#pragma once
// The text of a compose address row: items separated by commas (the shared address-list splitter), a
// blank may follow each comma; an item is "name<mail>", a bare mail address or free text.

#include "mlwrite/core/ComposeFields.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// -1 for an empty text; else the items, a trailing comma with nothing after it adding none.
int addressItemCount(std::string_view text);
// The index of the item holding the byte offset; -1 for an empty text.
int addressItemAt(std::string_view text, size_t offset);
// The items as {empty, name, mail}; stops at an empty piece or after max items.
std::vector<ComposeItem> addressItems(std::string_view text, size_t max = SIZE_MAX);

// Appends the items' texts (composeItemText; empty ones skipped), with ", " between items and before
// the first when the text does not already end with a comma. Stops at the first item that would take
// the text past limit bytes (false); true when all fitted or the text reached the limit exactly.
bool appendAddressItems(std::string& text, const std::vector<ComposeItem>& items, size_t limit);

// Looks a key up in the address book: field 1 by name, else by reading; true with the mail address.
using AddressLookup = std::function<bool(const std::string& key, int field, std::string& mail)>;

inline constexpr int kNothingToResolve = -1;
inline constexpr int kAddressesFilled = -2;
// Fills the mail address of every item without one from the address book (its name looked up as a
// name, then as a reading). The index of the first item that stays without an address (an item
// without any text never resolves); else kAddressesFilled when one was filled, kNothingToResolve.
int resolveAddressItems(std::vector<ComposeItem>& items, const AddressLookup& lookUp);

// What is said after addresses were put into the address row (0 宛先, 1 CC, 2 BCC): "宛先に入力 " …
// (code page 932); empty for another row.
std::string addressRowInputWords(int row);

} // namespace tv
