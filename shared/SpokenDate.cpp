/*
 * Turns times into date texts and date texts into spoken words, the two spoken forms being
 * different ranges of one loop over two-digit groups. A group starts every three characters, so
 * group 3, the hour, is read at offset 9. The own-speech query is shared state that can override
 * the caller's table.
 */
#include "shared/SpokenDate.h"

#include "platform/codepage/CodePage.h"

#include <cstdio>

namespace tv {

namespace {

bool (*g_ownSpeech)() = nullptr;

// Words after year, month, day, hour and minute.
const char* const kDateWords[2][5] = {
    {"年", "月", "日", "時", "分"},
    {"ねん ", "がつ ", "にち ", "じ ", "ふん "},
};

// The words of the two-digit groups [first, last] of a "yy/mm/dd hh:mm" text.
std::string& spokenGroups(std::string& out, std::string_view date, int table, int mode, int first, int last)
{
    out.clear();
    if ((g_ownSpeech && g_ownSpeech()) || table < 0 || table > 1)
        table = 0;
    for (int group = first; group <= last; ++group) {
        const size_t at = static_cast<size_t>(group) * 3;
        // A text cut short is spoken up to its last whole group.
        if (at + 2 > date.size())
            break;
        // In "05/03/09 14:07" the month gives "3月", or "03月" with mode 2.
        if (date[at] != '0' || mode == 2)
            out += date[at];
        out += date[at + 1];
        out += cp::sj(kDateWords[table][group]);
        // Parts the date from the time when hours follow.
        if (group == 2 && last > 2)
            out += ' ';
    }
    return out;
}

} // namespace

void setOwnSpeechQuery(bool (*query)()) { g_ownSpeech = query; }

std::string& formatDateTime(std::string& out, const SYSTEMTIME& time)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d", time.wYear % 100, time.wMonth, time.wDay, time.wHour,
                  time.wMinute);
    out = buf;
    return out;
}

std::string& spokenDateTime(std::string& out, std::string_view date, int table, int mode)
{
    return spokenGroups(out, date, table, mode, 0, 4);
}

std::string& spokenDate(std::string& out, std::string_view date, int table, int mode)
{
    return spokenGroups(out, date, table, mode, 1, 2);
}

} // namespace tv
