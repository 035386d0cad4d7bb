#pragma once
// The spoken text of a mail list row in each reading mode, the names of an address list as the list
// shows and speaks them, and the simplified subject.

#include "mllist/core/MailRow.h"

#include <string>
#include <string_view>

struct PmxContOption;

// Reading modes of the list view.
enum class ReadingMode : int { WithNumber = -1, Standard = 0, Subject = 1, Name = 2, Date = 3 };

namespace tv {

// Joins of formatAddressList.
enum class NameJoin : int { Blank = 0, Comma = 1, To = 2 };

// Each item of the address list replaced by its name (its address when it has none), joined with " ",
// ", " or " と ".
std::string formatAddressList(std::string_view list, NameJoin join);

// The subject without its bracketed groups ("[ml:123] Re: x" -> " RE: x"), "Re:" and "re:" as "RE:".
std::string simplifySubject(std::string_view subject);

struct ItemSpeechInput {
    const MlMailRow* Row = nullptr;
    int FocusIndex = 0;  // 0-based, for the number of ReadingMode::WithNumber
    int BoxPosition = 1; // the list's box (-1 the unread-mail list)
    int Pattern = 1;     // VoiPattRecev or VoiPattTrans: 1 subject first
    bool NoVoiceSiege = false, NoVoiceDate = false;
};

// The row's spoken text in the mode.
std::string buildItemSpeech(const ItemSpeechInput& in, ReadingMode mode);

// The reading pattern and the simplification switches of the list options for the box.
ItemSpeechInput itemSpeechInput(const MlMailRow& row, int focusIndex, int boxPosition, const int* listOption,
                                const PmxContOption& option);

} // namespace tv
