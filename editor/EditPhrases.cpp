/*
 * Turns words, characters, numbers and positions into speech or short tones. UTF-8 words pass
 * through tv::cp::sj and then speak, while character bytes and ready text arrive already in code
 * page 932. SayChar decides how one character sounds, and the operations that combine it with a
 * word or number test KeyWaiting once, before their first part, so a started phrase is spoken
 * whole. Three process-wide settings choose between tone and word and pick the position wording.
 */
#include "editor/EditPhrases.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/KeyWait.h"
#include "shared/SpeechApi.h"

#include <chrono>
#include <thread>

namespace tv::edit::say {

namespace {

int g_spaceTone = 0;
int g_blankTone = 0;
int g_positionFormat = 0;

void speak(const std::string& cp932, int flag) { SpeakText(cp932.c_str(), 4, flag); }

void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

void SetSpaceTone(int on) { g_spaceTone = on != 0; }
void SetBlankTone(int on) { g_blankTone = on != 0; }
void SetPositionFormat(int format) { g_positionFormat = format; }
int SpaceTone() { return g_spaceTone; }
int BlankTone() { return g_blankTone; }
int PositionFormat() { return g_positionFormat; }

bool KeyWaiting() { return tv::ui::keyDownPending(); }

void SayWord(std::string_view utf8) { speak(tv::cp::sj(utf8), 0); }

void SayText(const std::string& cp932)
{
    // SayWord and SayChar have no such test, so callers that want silence for typed-ahead keys
    // must make it themselves.
    if (!KeyWaiting())
        speak(cp932, 1);
}

void SayChar(unsigned lead, unsigned trail)
{
    if (lead == 0) {
        if (g_blankTone != 0)
            SpeechBeep(1, 10, 0);
        else
            SayWord(kBlank);
    } else if (lead == ' ') {
        // Tone 3 stands for the one-byte space and tone 2 for the full-width one, so the two stay
        // distinguishable with a single setting.
        if (g_spaceTone != 0)
            SpeechBeep(3, 10, 0);
        else
            SayWord(kSpace);
    } else if (lead == 0x81 && trail == 0x40) {
        if (g_spaceTone != 0)
            SpeechBeep(2, 10, 0);
        else
            SayWord(kWideSpace);
    } else if (lead == 0x1A) {
        SayWord(kTextEnd);
    } else {
        // For a one-byte character trail is 0, so the array ends after the first byte: 'A' gives
        // "A", while 0x82, 0xA0 gives one double-byte character.
        const char ch[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
        SpeakCharGuide(ch, 0);
    }
}

void SayCharAgain(unsigned lead, unsigned trail, bool stopFirst)
{
    if (KeyWaiting())
        return;
    // Comes after the key test, so with a key waiting the current speech is left running too.
    if (stopFirst)
        StopSpeech();
    SayChar(lead, trail);
}

void SilenceSpeech() { StopSpeech(); }

void SayCharThenWord(unsigned lead, unsigned trail, std::string_view word)
{
    if (KeyWaiting())
        return;
    speak(" ", 0);
    SayChar(lead, trail);
    SayWord(word);
}

void SayWordThenChar(std::string_view word, unsigned lead, unsigned trail)
{
    if (KeyWaiting())
        return;
    SayWord(word);
    SayChar(lead, trail);
}

std::string PositionText(int line, int column, bool trailingSpace)
{
    const std::string l = std::to_string(line);
    const std::string c = std::to_string(column);
    switch (g_positionFormat) {
    case 1:
        return l + tv::cp::sj("行 ") + c + tv::cp::sj(trailingSpace ? "桁 " : "桁");
    case 2:
        return l + tv::cp::sj("行 ") + c + tv::cp::sj(trailingSpace ? "マス " : "マス");
    default:
        return l + tv::cp::sj("の") + c;
    }
}

void SayWordPosition(std::string_view word, int line, int column, unsigned lead, unsigned trail)
{
    if (KeyWaiting())
        return;
    speak(tv::cp::sj(word) + PositionText(line, column, true), 0);
    SayChar(lead, trail);
}

void SayWordColumn(std::string_view word, int column, unsigned lead, unsigned trail)
{
    if (KeyWaiting())
        return;
    std::string text = tv::cp::sj(word) + std::to_string(column);
    // Formats other than 1 and 2 leave the bare number, with no unit or space.
    if (g_positionFormat == 1)
        text += tv::cp::sj("桁 ");
    else if (g_positionFormat == 2)
        text += tv::cp::sj("マス ");
    speak(text, 0);
    SayChar(lead, trail);
}

void SayCharNumber(unsigned lead, unsigned trail, int number)
{
    if (KeyWaiting())
        return;
    SayChar(lead, trail);
    speak(std::to_string(number), 0);
}

void SayWordBytes(std::string_view word, long long count, unsigned lead, unsigned trail)
{
    if (KeyWaiting())
        return;
    speak(tv::cp::sj(word) + std::to_string(count) + tv::cp::sj("バイト　"), 0);
    SayChar(lead, trail);
}

void SayPosition(int line, int column)
{
    // Spoken before the key test, so this blank goes out even when the position itself is dropped.
    speak(" ", 0);
    if (!KeyWaiting())
        speak(PositionText(line, column, false), 0);
}

void SaySelectionText(const std::string& cp932)
{
    speak(cp932, 1);
    SayWord(kRangeMade);
}

void WaitForSpeech() { WaitWhileSpeaking(3); }

void SayRangeCleared()
{
    SayWord(kRangeCleared);
    WaitForSpeech();
}

void SayPass() { SayWord(kPass); }

void PlayWrapTones()
{
    for (int i = 0; i < 3; ++i) {
        SpeechBeep(3, 10, 0);
        pauseMs(5);
    }
}

} // namespace tv::edit::say
