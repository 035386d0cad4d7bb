#pragma once
// The IME bridge module TVIMECTL as its callers see it: four entry points looked up by name in the
// loaded module. Window handles are QWidget pointers; texts are code page 932.
//
// Readings: TVGetPhoneticString gives the reading of a text in hiragana. With bufferSize 0 it answers
// the size the reading needs with its NUL; otherwise it writes the reading, cut on a character
// boundary so that it fits with its NUL, and answers its length in bytes. 0 on any failure (no reading
// dictionary, a text of more than 500 characters, no buffer). The reading does not depend on the
// window: on Linux the readings come from a morphological analyser, not from the window's input method.
//
// Reconversion of a string in a window has no counterpart in the Linux input method frameworks:
// TVCanIMEReconvert answers FALSE (kind untouched) and TVIMEReconvert 0.

class QWidget;

// The route a window's input method offers.
enum class ImeKind : int {
    None = 0,
    ImmReconvert = 1,   // the input method manager's reconversion
    LanguageObject = 2, // a reading engine of the system (here: the analyser's dictionary)
    Atok = 3,
};

using TVCanIMEReconvertFn = int (*)(QWidget* window, int* kind);
using TVIMEReconvertFn = int (*)(QWidget* window, const char* text);
using TVCanGetPhoneticStringFn = int (*)(QWidget* window, int* kind);
using TVGetPhoneticStringFn = int (*)(QWidget* window, const char* text, char* buffer, int bufferSize);
