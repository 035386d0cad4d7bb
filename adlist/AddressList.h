#pragma once
// The address list's rows and the rules the list window applies to them: order, search, jumps and
// the spoken text of a row. Window-free; texts are code page 932.

#include "adlist/AddressDatabase.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// One row of the address list.
struct AddressItem {
    std::string name, mail, reading, note1, note2, note3;
    int recNo = 0;
    int groupMask = -1;  // bit i: member of group i of the group list; -1 until read
    SYSTEMTIME access{}; // all zero when never used
};

// Sort keys, stored as SortListItem.
enum class AdSortKey : int { Reading = 0, Mail = 1, AccessDate = 11 };

// Pick modes of the address book.
enum class AdPickMode : int { Pick = 1, Normal = 2 };

// Modes of the entry form.
enum class AdFormMode : int { None = 0, Add = 1, Modify = 2 };

// How a row is spoken.
enum class AdSpeechMode : int { Numbered = -1, Standard = 0, Reading = 1, Mail = 2 };

namespace tv::adlist {

AddressItem itemFromRow(const AddressRow& row);
bool hasDate(const SYSTEMTIME& t);

// <0, 0, >0 as a sorts before, with, after b under the key, ascending.
int compareItems(const AddressItem& a, const AddressItem& b, AdSortKey key);
// A stable sort of the rows by key and direction.
void sortItems(std::vector<AddressItem>& items, AdSortKey key, bool ascending);

// The first field of the row that contains text (reading, name, mail, notes 1-3): its index 0-5,
// -1 when none. Without exact, both sides are folded for case and width first.
int matchField(const AddressItem& item, const std::string& text, bool exact);
// True when the reading, name or mail begins with text (case-insensitive).
bool beginsWith(const AddressItem& item, const std::string& text);

// The row a tab jump reaches from focused (down or up); focused itself when there is none.
int tabJumpTarget(const std::vector<AddressItem>& items, int focused, AdSortKey key, bool down);

// The spoken text of a row at 0-based position.
std::string itemSpeech(const AddressItem& item, AdSpeechMode mode, int position);
// The notes readout.
std::string notesSpeech(const AddressItem& item);

// A text from a UTF-8 pattern whose "{}" are replaced in order by the code page 932 values.
std::string fillText(std::string_view utf8Pattern, std::initializer_list<std::string> values);

// The message after an import: its result, the entries added and what it left out.
std::string importResultText(int result, int added, const AdImportNotes& notes);

} // namespace tv::adlist
