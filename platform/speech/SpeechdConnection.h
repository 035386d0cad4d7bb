#pragma once
// Opens a connection to speech-dispatcher (started on demand) in threaded mode, with Japanese as
// the language and the begin, end and cancel events of its messages reported to onEvent (on the
// library's own thread). Null when the server cannot be reached. readingPassFor tells whether its
// synthesizer wants the reading pass.

#include "platform/speech/SpeechReading.h"

#include <libspeechd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tv::speech {

inline SPDConnection* openSpeechd(const char* connectionName, SPDCallback onEvent)
{
    char* error = nullptr;
    SPDConnection* c = spd_open2("tavrel", connectionName, nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    std::free(error);
    if (!c)
        return nullptr;
    c->callback_begin = onEvent;
    c->callback_end = onEvent;
    c->callback_cancel = onEvent;
    spd_set_notification_on(c, SPD_BEGIN);
    spd_set_notification_on(c, SPD_END);
    spd_set_notification_on(c, SPD_CANCEL);
    spd_set_language(c, "ja");
    return c;
}

// Whether texts for this connection go through the reading pass: as the settings file says, else
// from the output module speech-dispatcher uses and (only when its name does not decide) the
// languages of its voices.
inline bool readingPassFor(SPDConnection* c)
{
    char* name = spd_get_output_module(c);
    const std::string module = name ? name : "";
    std::free(name);
    return readingPassWanted(readingPassSetting(), module, [c] {
        std::vector<std::string> languages;
        SPDVoice** voices = spd_list_synthesis_voices(c);
        for (SPDVoice** v = voices; v && *v; ++v)
            languages.emplace_back((*v)->language ? (*v)->language : "");
        if (voices)
            free_spd_voices(voices);
        return languages;
    });
}

} // namespace tv::speech
