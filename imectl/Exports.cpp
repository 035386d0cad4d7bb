// The entry points of the TVIMECTL module. No exception leaves them.

#include "imectl/Phonetic.h"
#include "imectl/TvImeCtl.h"
#include "platform/reading/Reading.h"

#define TVIMECTL_EXPORT extern "C" __attribute__((visibility("default")))

// No Linux input method framework reconverts a string handed over by a program.
TVIMECTL_EXPORT int TVCanIMEReconvert(QWidget*, int*) { return 0; }

TVIMECTL_EXPORT int TVIMEReconvert(QWidget*, const char*) { return 0; }

TVIMECTL_EXPORT int TVCanGetPhoneticString(QWidget*, int* kind)
{
    try {
        if (!tv::reading::readingAvailable())
            return 0;
        if (kind)
            *kind = static_cast<int>(ImeKind::LanguageObject);
        return 1;
    } catch (...) {
        return 0;
    }
}

TVIMECTL_EXPORT int TVGetPhoneticString(QWidget*, const char* text, char* buffer, int bufferSize)
{
    try {
        return tv::imectl::phoneticString(text, buffer, bufferSize);
    } catch (...) {
        return 0;
    }
}
