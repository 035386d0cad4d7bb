#pragma once
// Dates of the mail lists as "yy/mm/dd hh:mm" texts and their spoken words.

#include "platform/os/WinTypes.h"

#include <string>
#include <string_view>

namespace tv {

// Answers whether the system's own announcement is being spoken (its dates are then said in written
// words whatever the table). Set by the speech binding when it loads the speech module; unset, never.
void setOwnSpeechQuery(bool (*query)());

// "yy/mm/dd hh:mm".
std::string& formatDateTime(std::string& out, const SYSTEMTIME& time);
// The words of such a text: table 0 written (年月日時分), 1 read (ねん がつ …); mode 2 keeps leading
// zeros. The date alone: month and day.
std::string& spokenDateTime(std::string& out, std::string_view date, int table, int mode);
std::string& spokenDate(std::string& out, std::string_view date, int table, int mode);

} // namespace tv
