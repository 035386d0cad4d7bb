#pragma once
// The binding to the two speech modules of the product folder, "vxspusr" (speech) and "zoruusr"
// (braille command files). Each deliverable has its own table: it calls LoadSpeechApi when it starts
// and FreeSpeechApi at its end. Missing modules or entry points are never reported: the wrappers
// then do nothing and return 0. Texts are NUL-terminated code page 932 bytes.
//
// The modules are loaded by absolute path from the product folder. For tests the environment
// variable TAVREL_SPEECH_MODULE may name another speech module by absolute path, which is loaded in
// place of vxspusr.

#include "platform/speech/SpeechEntryPoints.h"

#include <cstdint>

struct SpeechApi {
    void* vxspusr = nullptr;
    void* zoruusr = nullptr;

    decltype(&VXSPSetStatus) pVXSPSetStatus = nullptr;
    decltype(&VXSPGetStatus) pVXSPGetStatus = nullptr;
    decltype(&VXSPGetVStatus) pVXSPGetVStatus = nullptr;
    decltype(&VXSPVoiceGuide) pVXSPVoiceGuide = nullptr;
    decltype(&VXSPCommand) pVXSPCommand = nullptr;
    decltype(&VXSPVReset) pVXSPVReset = nullptr;
    decltype(&VXSPStatus) pVXSPStatus = nullptr;
    decltype(&VXSPBeep) pVXSPBeep = nullptr;
    decltype(&VXSPGetVersion) pVXSPGetVersion = nullptr;
    decltype(&VXSPEventHook) pVXSPEventHook = nullptr;
    decltype(&VXSPGetVoiceLog) pVXSPGetVoiceLog = nullptr;
    decltype(&VXSPPRead) pVXSPPRead = nullptr;
    decltype(&VXSPCGuide) pVXSPCGuide = nullptr;
    decltype(&VXSPPReadEx) pVXSPPReadEx = nullptr;
    decltype(&VXSPCGuideEx) pVXSPCGuideEx = nullptr;

    decltype(&CallEvents) pCallEvents = nullptr;
    decltype(&SetEventBrlCommand) pSetEventBrlCommand = nullptr;
    decltype(&SetEventRoundCommand) pSetEventRoundCommand = nullptr;
    decltype(&ZoruStatus) pZoruStatus = nullptr;
    decltype(&ZoruSendCommand) pZoruSendCommand = nullptr;
    decltype(&ZoruGetStatus) pZoruGetStatus = nullptr;
    decltype(&ZoruSetStatus) pZoruSetStatus = nullptr;

    int32_t useCount = 0;
};

// Loads the modules not loaded yet (a failed one is tried again next time) and counts the use.
// Bit 0: vxspusr failed to load on this call; bit 1: zoruusr did.
int LoadSpeechApi();
// Lowers the use count; at 0 both modules are released and the table cleared. Always 0.
int FreeSpeechApi();

// category kSpeechSetting, kSpeechModeFlags, kSpeechEventProc or kSpeechCommandProc; the set
// returns the previous value. Callbacks travel as the item, cast to intptr_t.
intptr_t SpeechSetStatus(int category, intptr_t item, intptr_t value);
intptr_t SpeechGetStatus(int category, intptr_t item, intptr_t value);
// 1 while speech is playing.
int SpeechGetVStatus();
int SpeechCommand(const char* name, int a, int b);
// The first text or character spoken after a key press in one of the process's windows answers that
// key: Tavrel's own earlier speech is stopped before it (StopSpeech does the same).
int SpeakText(const char* text, int mode, int flag);
void SpeakCharGuide(const char* text, int mode);
// Stops Tavrel's own speech, except a result held to be heard whole (tv::ui::holdResult) while it
// is still queued or playing and no key was pressed since.
void StopSpeech();
int SpeechBeep(int kind, int length, int zero);
int SpeechCallEvents(int count);
// Non-zero when the braille product accepted the command file.
int SetBrailleCommandFile(const char* path);
int SetRoundCommandFile(const char* path);

// Lets an utterance finish: returns when speech has ended, a key press is waiting (it still reaches
// its window afterwards) or the seconds clock has moved on by more than limit.
void WaitWhileSpeaking(int limit);
