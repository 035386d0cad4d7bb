#pragma once
// What the recording speech double heard. Every TavrelTest loads the double in place of the real
// speech module; these accessors read its log in order. Texts are given as UTF-8 for readable
// assertions and as the code page 932 bytes received.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tv::test {

struct SpeechEvent {
    enum class Kind { Text = 1, Char, Stop, Beep, SetStatus, Command };
    Kind kind;
    intptr_t a = 0; // Text, Char: mode; Beep: kind; SetStatus: category; Command: first argument
    intptr_t b = 0; // Text: flag; Beep: length; SetStatus: item; Command: second argument
    intptr_t c = 0; // Beep: third argument; SetStatus: value
    std::string bytes;
    std::string utf8;
};

class SpeechLog {
public:
    static std::vector<SpeechEvent> events();
    static std::vector<SpeechEvent> events(SpeechEvent::Kind kind);
    // The spoken texts (SpeakText) and the character guides (SpeakCharGuide), as UTF-8.
    static std::vector<std::string> texts();
    static std::vector<std::string> charGuides();
    static int stops();
    // {kind, length} of each beep.
    static std::vector<std::pair<int, int>> beeps();
    static void clear();
    // The double as freshly loaded: log, statuses and speaking state (TavrelTest does this first).
    static void reset();
    // The double reports "speaking" for the next ms milliseconds (until a stop).
    static void simulateSpeaking(int ms);
    // From now on every utterance (text or character reading) makes the double report "speaking"
    // for ms milliseconds after it (0: none).
    static void speakEachFor(int ms);
    // A named speech command from the screen reader to the registered callback: 1 taken, 0 left to
    // the reader, -1 without a callback.
    static int speechCommand(const char* name);
};

} // namespace tv::test
