#pragma once
// Speaks the engine's progress and result messages through the speech binding without cutting into
// the screen reader's own speech, and shows speaking message boxes. The engine and the main program
// each keep one instance.

#include <string>

// Flags of CSpokenNotifier::Speak.
inline constexpr int kSpeakStopFirst = 1; // stop the reader first when it is speaking
inline constexpr int kSpeakWaitAfter = 2; // wait after speaking
inline constexpr int kSpeakForced = 4;    // speak even when notifications (setting 28) are off

// The caption of the engine's message boxes (code page 932).
extern const char kEngineCaption[];

class CSpokenNotifier {
public:
    CSpokenNotifier() = default;

    // Speaks the code page 932 text with SpeakText(text, mode, flag); callers pass mode 4 and flag 1.
    // Returns SpeakText's result, 0 when nothing was spoken.
    int Speak(const char* text, int flags, int mode = 4, int flag = 1);
    int Speak(const std::string& text, int flags, int mode = 4, int flag = 1)
    {
        return Speak(text.c_str(), flags, mode, flag);
    }
    // Lets an utterance finish: until speech ends, a key press waits or the seconds have passed.
    void WaitSpeech(int seconds);

    void SetTitle(const std::string& title) { m_title = title; }
    const std::string& Title() const { return m_title; }
    // The speaking message box with the caption, or with the title when caption is null; the button
    // that closed it.
    int MessageBox(const char* text, const char* caption, unsigned style);

private:
    std::string m_title;
};

// The engine's own notifier.
CSpokenNotifier& EngineNotifier();

// Routes the mail store's speech (compaction) through the engine's notifier and its warnings to the
// speaking message box with the engine's caption and the warning icon. Called once at engine start.
void ConnectEngineNotifier();
