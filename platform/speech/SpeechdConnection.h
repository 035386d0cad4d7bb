#pragma once
// Opens a connection to speech-dispatcher (started on demand) in threaded mode, with Japanese as
// the language and the begin, end and cancel events of its messages reported to onEvent (on the
// library's own thread). Null when the server cannot be reached.

#include <libspeechd.h>

#include <cstdlib>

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

} // namespace tv::speech
