/*
 * Speaks engine messages in turn with other speech and shows speaking message boxes. Speak filters
 * by the user's setting, waits for current speech, speaks and may wait again.
 * ConnectEngineNotifier installs handlers that lead compaction speech, engine speech and engine
 * warnings to the one shared notifier.
 */
#include "engine/ui/SpokenNotifier.h"

#include "engine/core/EngineMessage.h"
#include "engine/ui/CompactDlg.h"
#include "platform/ui/KeyAnswer.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"

#include <chrono>
#include <thread>

namespace {
constexpr int kItemNotifications = 28; // the user's "speak notifications" setting
} // namespace

const char kEngineCaption[] = "Tavrel Data Center";

int CSpokenNotifier::Speak(const char* text, int flags, int mode, int flag)
{
    if (!text)
        return 0;
    if (!(flags & kSpeakForced) && SpeechGetStatus(kSpeechSetting, kItemNotifications, 0) == 0)
        return 0;
    // The previous value is put back after SpeakText, so the own-speech mark covers just this
    // call; an early return added in between would leave it set.
    intptr_t previous = SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, 1);
    if ((flags & kSpeakStopFirst) && SpeechGetVStatus() == 1) {
        StopSpeech();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Gives earlier speech up to 10 seconds to end, so the new text does not cut it off.
    WaitSpeech(10);
    int result = SpeakText(text, mode, flag);
    SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, previous);
    if (flags & kSpeakWaitAfter) {
        // A result the program must not talk over: a focus announcement that follows waits for it.
        tv::ui::holdResult();
        WaitSpeech(10);
    }
    return result;
}

void CSpokenNotifier::WaitSpeech(int seconds) { WaitWhileSpeaking(seconds); }

int CSpokenNotifier::MessageBox(const char* text, const char* caption, unsigned style)
{
    return ShowMessageDlg(text, caption ? caption : m_title.c_str(), style, 0);
}

CSpokenNotifier& EngineNotifier()
{
    static CSpokenNotifier notifier;
    return notifier;
}

void ConnectEngineNotifier()
{
    CompactSpeech speech;
    // Compaction passes its own flags, so without kSpeakForced its texts are silent when
    // notifications are off; the engine speech handler below forces its texts.
    speech.speak = [](const std::string& text, int flags) { EngineNotifier().Speak(text, flags, 4, 1); };
    SetCompactSpeech(std::move(speech));
    SetEngineSpeechHandler(
        [](const std::string& text) { EngineNotifier().Speak(text, kSpeakForced | kSpeakWaitAfter); });
    SetEngineMessageHandler([](const std::string& text) {
        EngineNotifier().MessageBox(text.c_str(), kEngineCaption, tv::ui::MB_OK | tv::ui::MB_ICONWARNING);
    });
}
