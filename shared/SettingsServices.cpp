// Settings services that need no window: speech, beeps, braille command files.

#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "platform/ui/KeyAnswer.h"
#include "shared/PmxSettings.h"

#include "shared/Announce.h"
#include "shared/SpeechApi.h"

#include <chrono>
#include <cstdio>
#include <thread>

void CPmxSettings::Speak(const char* text, int stopFirst, int force) const
{
    // The call's result is kept as the item's earlier value and put back once the text has been
    // handed over.
    const intptr_t previous = force ? SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, 1) : 0;
    if (stopFirst)
        StopSpeech();
    SpeakText(text, 4, 1);
    if (force)
        SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, previous);
}

void CPmxSettings::SpeakResult(const char* text) const
{
    // Must precede holdResult: the StopSpeech inside Speak could otherwise release the new hold
    // before the text is spoken.
    Speak(text);
    if (!text)
        return;
    tv::ui::holdResult(); // the announcement of the focus that follows waits for it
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
    // Kind 4 sleeps twice for 40 ms, between the beeps only, so the calling thread is blocked for
    // at least 80 ms.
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
    // The second command file entry is tried only when the first returns 0, which it also does
    // when its module lacks the function.
    if (SetBrailleCommandFile(path.c_str()) != 0)
        return 1;
    return SetRoundCommandFile(path.c_str()) != 0 ? 1 : 0;
}
