// The second speech product's module. Tavrel ships no braille product: the module is present so that
// the binding finds its entry points, accepts no command file and answers 0 to everything.

#include "platform/speech/SpeechEntryPoints.h"

extern "C" {

int CallEvents(int) { return 0; }

int SetEventBrlCommand(const char*) { return 0; }

int SetEventRoundCommand(const char*) { return 0; }

int ZoruStatus() { return 0; }

int ZoruSendCommand(const char*) { return 0; }

intptr_t ZoruGetStatus(int, intptr_t, intptr_t) { return 0; }

intptr_t ZoruSetStatus(int, intptr_t, intptr_t) { return 0; }

} // extern "C"
