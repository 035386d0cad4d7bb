#pragma once
// System sounds: the beeps of message boxes and refusals, played through the desktop's event sounds
// (libcanberra) on a worker thread, so a call never blocks and never fails, with or without a sound
// server. Tests record the sounds asked for instead (Recording).

#include <string>
#include <vector>

namespace tv::sound {

enum class Sound {
    Default,     // the system beep: MessageBeep(0), refused commands and characters ("bell")
    Simple,      // the simple beep: MessageBeep(0xFFFFFFFF), a short speaker-like tone
    Question,    // MB_ICONQUESTION ("dialog-question")
    Warning,     // MB_ICONEXCLAMATION ("dialog-warning")
    Error,       // MB_ICONHAND ("dialog-error")
    Information, // MB_ICONASTERISK ("dialog-information")
    NewMail,     // the arrival of new mail ("message-new-email")
};

void play(Sound sound);
// Plays a sound file (WAVE, OGG); nothing when it cannot be played.
void playFile(const std::string& path);
// The sound of a Windows MessageBeep type: 0xFFFFFFFF Simple, the icon bits 0x10 Error, 0x20
// Question, 0x30 Warning, 0x40 Information, anything else Default.
void messageBeep(unsigned type);

// While an object lives (the newest of nested ones), play() records the sounds of every thread in it instead of sounding them.
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    std::vector<Sound> sounds() const;
    // The files playFile was asked for.
    std::vector<std::string> files() const;
    void clear();

private:
    friend void play(Sound sound);
    friend void playFile(const std::string& path);
    Recording* m_previous;
    std::vector<Sound> m_sounds;
    std::vector<std::string> m_files;
};

} // namespace tv::sound
