#pragma once
// The screen reader's speech automation object: a program that speaks for itself queues texts, waits
// for them to end and cuts them short. Texts are Unicode. A text may hold kPhraseBreak between
// phrases (spoken as a pause) and kTextEnd (never spoken).
//
// createSpeechAutomation gives the implementation over speech-dispatcher; tests use a recording
// double of the same interface.

#include <QString>
#include <QStringList>

#include <memory>

namespace tv {

// The characters code page 932 gives for the single bytes 0xFE and 0xFF.
inline constexpr char16_t kPhraseBreak = u'\uF8F2';
inline constexpr char16_t kTextEnd = u'\uF8F3';

class SpeechAutomation {
public:
    virtual ~SpeechAutomation() = default;

    // Queues the text and returns at once; texts are spoken in turn.
    virtual void Speak(const QString& text) = 0;
    // Silences what is queued or being spoken; every pending WaitUtterance returns.
    virtual void StopUtterance() = 0;
    // The program speaks for itself from now on / the screen reader reads the controls again.
    virtual void TakeOverReading() = 0;
    virtual void HandBackReading() = 0;
    // Returns when what was spoken has ended or was stopped; window events keep running meanwhile.
    virtual void WaitUtterance() = 0;
    virtual void SendCodes(int a, int b, int c) = 0;
};

// The phrases of a text as the speech server gets them: split at kPhraseBreak, kTextEnd removed,
// empty phrases dropped.
QStringList speechPhrases(const QString& text);

// Connects to speech-dispatcher (started on demand); null when the server does not answer within
// five seconds.
std::unique_ptr<SpeechAutomation> createSpeechAutomation();

} // namespace tv
