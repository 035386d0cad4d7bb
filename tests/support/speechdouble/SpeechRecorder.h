#pragma once
// The recording double of the speech module: besides the speech module's entry points it exports
// these functions, through which tests read what was spoken and make it "speak" for a while.

#include "platform/speech/SpeechEntryPoints.h"

#include <cstdint>

extern "C" {

enum VxRecKind {
    VXREC_TEXT = 1, // a = mode, b = flag
    VXREC_CHAR,     // a = mode
    VXREC_STOP,
    VXREC_BEEP,      // a = kind, b = length, c = third argument
    VXREC_SETSTATUS, // a = category, b = item, c = value
    VXREC_COMMAND,   // text = name, a, b = the other arguments
};

struct VxRecEvent {
    int kind;
    intptr_t a;
    intptr_t b;
    intptr_t c;
    const char* bytes; // the text as received (code page 932); valid until VXRecClear
    const char* utf8;  // the same text as UTF-8
};

TV_SPEECH_EXPORT int VXRecCount();
// Copies event `index` (0 = oldest) to `out`; 0 when there is no such event.
TV_SPEECH_EXPORT int VXRecEvent(int index, VxRecEvent* out);
TV_SPEECH_EXPORT void VXRecClear();
// Back to the state of a fresh load: the log empty, every status at its default, not speaking.
TV_SPEECH_EXPORT void VXRecReset();
// VXSPGetVStatus answers 1 for the next `ms` milliseconds (until a stop).
TV_SPEECH_EXPORT void VXRecSimulateSpeaking(int ms);
// From now on every text and character reading "plays" for `ms` milliseconds (0: none).
TV_SPEECH_EXPORT void VXRecSpeakEachFor(int ms);
// Hands a named speech command to the registered command callback, as the screen reader does: its
// answer (1 taken, 0 left to the reader), or -1 when no callback is registered.
TV_SPEECH_EXPORT int VXRecSpeechCommand(const char* name);

} // extern "C"
