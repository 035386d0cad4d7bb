// Settings services that need no window: dates, speech, beeps, braille command files.

#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "shared/PmxSettings.h"

#include "shared/Announce.h"
#include "shared/SpeechApi.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Words after year, month, day, hour and minute.
const char* const kDateWords[2][5] = {
    {"年", "月", "日", "時", "分"},
    {"ねん ", "がつ ", "にち ", "じ ", "ふん "},
};

// The words of the two-digit groups [first, last] of a "yy/mm/dd hh:mm" text.
std::string& spokenGroups(std::string& out, std::string_view date, int table, int mode, int first, int last)
{
    out.clear();
    if (SpeechGetStatus(kSpeechSetting, kItemOwnSpeech, 0) != 0 || table < 0 || table > 1)
        table = 0;
    for (int group = first; group <= last; ++group) {
        const size_t at = static_cast<size_t>(group) * 3;
        if (at + 2 > date.size())
            break;
        if (date[at] != '0' || mode == 2)
            out += date[at];
        out += date[at + 1];
        out += tv::cp::sj(kDateWords[table][group]);
        if (group == 2 && last > 2)
            out += ' ';
    }
    return out;
}

} // namespace

std::string& CPmxSettings::FormatDateTime(std::string& out, const SYSTEMTIME& time)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d", time.wYear % 100, time.wMonth, time.wDay, time.wHour,
                  time.wMinute);
    out = buf;
    return out;
}

std::string& CPmxSettings::GetSpokenDateTime(std::string& out, std::string_view date, int table, int mode)
{
    return spokenGroups(out, date, table, mode, 0, 4);
}

std::string& CPmxSettings::GetSpokenDate(std::string& out, std::string_view date, int table, int mode)
{
    return spokenGroups(out, date, table, mode, 1, 2);
}

void CPmxSettings::Speak(const char* text, int stopFirst, int force) const
{
    const intptr_t previous = force ? SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, 1) : 0;
    if (stopFirst)
        StopSpeech();
    SpeakText(text, 4, 1);
    if (force)
        SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, previous);
}

void CPmxSettings::SpeakResult(const char* text) const
{
    Speak(text);
    if (text)
        tv::speaking::announce(text);
}

void CPmxSettings::SpeakGuided(const char* text, int stopFirst) const
{
    if (stopFirst)
        StopSpeech();
    if (text)
        SpeakCharGuide(text, 0);
}

void CPmxSettings::Beep(int kind) const
{
    if (kind == 2) {
        SpeechBeep(2, 500, 0);
        return;
    }
    const int count = kind == 4 ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        SpeechBeep(2, 20, 0);
    }
}

int CPmxSettings::SetBrailleFile(const char* fileName) const
{
    const std::string path = tv::os::fromFsPath(tv::os::productDir() / tv::os::toFsPath(fileName));
    if (SetBrailleCommandFile(path.c_str()) != 0)
        return 1;
    return SetRoundCommandFile(path.c_str()) != 0 ? 1 : 0;
}
