#pragma once
// Entry points of the two speech modules loaded at run time: "vxspusr" (speech, character guide,
// stop, speaking state, status items, commands, beeps) and "zoruusr" (braille and round-key command
// files). Text arguments are NUL-terminated code page 932 bytes. Where a pointer may travel (the
// callbacks registered through the status functions) the values are pointer-sized.

#include <cstdint>

#define TV_SPEECH_EXPORT __attribute__((visibility("default")))

// Status categories.
inline constexpr int kSpeechSetting = 0x10001; // one speech setting, chosen by item
// Item of kSpeechSetting: set to 1 around the system's own announcements and questions.
inline constexpr int kItemOwnSpeech = 13;
inline constexpr int kSpeechEventProc = 0x20001;   // item = event callback (SpeechEventProc)
inline constexpr int kSpeechModeFlags = 0x20002;   // item = the reader's mode-flag word
inline constexpr int kSpeechCommandProc = 0x20004; // item = command callback (SpeechCommandProc)
// Tavrel's own: item 1 while the focused control speaks its own focus, else 0 (for the screen reader).
inline constexpr int kSpeechFocusSpeaks = 0x30001;

// Callbacks registered with the speech module; they answer 1 when the caller handled the event or
// the command itself.
using SpeechEventProc = int (*)(int type, int reserved);
using SpeechCommandProc = int (*)(const char* name);

extern "C" {

TV_SPEECH_EXPORT intptr_t VXSPSetStatus(int category, intptr_t item, intptr_t value);
TV_SPEECH_EXPORT intptr_t VXSPGetStatus(int category, intptr_t item, intptr_t value);
TV_SPEECH_EXPORT int VXSPGetVStatus();
TV_SPEECH_EXPORT int VXSPVoiceGuide(const char* text);
TV_SPEECH_EXPORT int VXSPCommand(const char* name, int a, int b);
TV_SPEECH_EXPORT void VXSPVReset();
TV_SPEECH_EXPORT int VXSPStatus();
TV_SPEECH_EXPORT int VXSPBeep(int kind, int length, int zero);
TV_SPEECH_EXPORT int VXSPGetVersion();
TV_SPEECH_EXPORT int VXSPEventHook(intptr_t hook);
TV_SPEECH_EXPORT int VXSPGetVoiceLog(char* buffer, int size);
TV_SPEECH_EXPORT int VXSPPRead(const char* text, int mode, int flag);
TV_SPEECH_EXPORT void VXSPCGuide(const char* text, int mode);
TV_SPEECH_EXPORT int VXSPPReadEx(const char* text, int mode, int flag);
TV_SPEECH_EXPORT void VXSPCGuideEx(const char* text, int mode);

TV_SPEECH_EXPORT int CallEvents(int count);
TV_SPEECH_EXPORT int SetEventBrlCommand(const char* path);
TV_SPEECH_EXPORT int SetEventRoundCommand(const char* path);
TV_SPEECH_EXPORT int ZoruStatus();
TV_SPEECH_EXPORT int ZoruSendCommand(const char* name);
TV_SPEECH_EXPORT intptr_t ZoruGetStatus(int category, intptr_t item, intptr_t value);
TV_SPEECH_EXPORT intptr_t ZoruSetStatus(int category, intptr_t item, intptr_t value);

} // extern "C"
