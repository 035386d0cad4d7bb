// The recording double of the speech module: it speaks nothing, logs every request in order and
// reports "speaking" only while a test asked it to.

#include "platform/codepage/CodePage.h"
#include "platform/speech/SpeechEntryPoints.h"
#include "platform/speech/StatusTable.h"
#include "platform/speech/SpokenText.h"
#include "tests/support/speechdouble/SpeechRecorder.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Owns its texts. VXRecEvent() hands out pointers into these strings, so an entry must not be
// altered once it is logged.
struct Entry {
    int kind;
    intptr_t a = 0, b = 0, c = 0;
    std::string bytes;
    std::string utf8;
};

// The mutex guards every other field. It is not recursive and add() takes it itself, so callers
// must not hold it when they log.
struct Recorder {
    std::mutex mutex;
    std::deque<Entry> log; // a deque: entries never move, so handed-out text pointers stay valid
    tv::speech::StatusTable table;
    Clock::time_point speakingUntil{};
    std::chrono::milliseconds utteranceLength{0}; // how long each utterance "plays"

    void add(int kind, const char* text, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0)
    {
        // A null text is logged as an empty one, as for stops, beeps and status changes.
        const std::string bytes = text ? text : "";
        std::lock_guard lock(mutex);
        log.push_back({kind, a, b, c, bytes, tv::speech::spokenUtf8(bytes)});
        // Each utterance restarts the period instead of extending it. With 100 ms set, texts at 0
        // and 40 ms end the speaking at 140 ms, not 200. A longer period from
        // VXRecSimulateSpeaking() is cut short in the same way.
        if ((kind == VXREC_TEXT || kind == VXREC_CHAR) && utteranceLength.count() > 0)
            speakingUntil = Clock::now() + utteranceLength;
    }
};

Recorder& recorder()
{
    // Never deleted, so calls that arrive while the process shuts down still find a live object.
    static Recorder* r = new Recorder;
    return *r;
}

} // namespace

extern "C" {

intptr_t VXSPSetStatus(int category, intptr_t item, intptr_t value)
{
    Recorder& r = recorder();
    // Logged before the lock is taken, since add() locks on its own. The request is in the log
    // whatever the table answers.
    r.add(VXREC_SETSTATUS, nullptr, category, item, value);
    std::lock_guard lock(r.mutex);
    return r.table.set(category, item, value);
}

intptr_t VXSPGetStatus(int category, intptr_t item, intptr_t)
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    return r.table.get(category, item);
}

int VXSPGetVStatus()
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    // The default time point lies in the past for a running steady clock, so it means "not
    // speaking".
    return Clock::now() < r.speakingUntil ? 1 : 0;
}

int VXSPVoiceGuide(const char* text)
{
    // Logged like a read text with mode and flag 0, so the log does not tell the two calls apart.
    recorder().add(VXREC_TEXT, text);
    return 1;
}

int VXSPCommand(const char* name, int a, int b)
{
    recorder().add(VXREC_COMMAND, name, a, b);
    return 0;
}

void VXSPVReset()
{
    Recorder& r = recorder();
    // A stop is logged even when nothing is speaking. It ends the current period but leaves
    // utteranceLength alone, so the next text "plays" again.
    r.add(VXREC_STOP, nullptr);
    std::lock_guard lock(r.mutex);
    r.speakingUntil = {};
}

int VXSPStatus() { return 1; }

int VXSPBeep(int kind, int length, int zero)
{
    recorder().add(VXREC_BEEP, nullptr, kind, length, zero);
    return 1;
}

int VXSPGetVersion() { return 100; }

int VXSPEventHook(intptr_t) { return 0; }

int VXSPGetVoiceLog(char* buffer, int size)
{
    // The buffer is left as an empty string, so a caller that reads it despite the 0 finds valid
    // text.
    if (buffer && size > 0)
        buffer[0] = '\0';
    return 0;
}

int VXSPPRead(const char* text, int mode, int flag)
{
    recorder().add(VXREC_TEXT, text, mode, flag);
    return 1;
}

void VXSPCGuide(const char* text, int mode) { recorder().add(VXREC_CHAR, text, mode); }

// Both Ex forms forward to the plain ones and leave the same kind of entry.
int VXSPPReadEx(const char* text, int mode, int flag) { return VXSPPRead(text, mode, flag); }

void VXSPCGuideEx(const char* text, int mode) { VXSPCGuide(text, mode); }

int VXRecCount()
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(r.log.size());
}

int VXRecEvent(int index, VxRecEvent* out)
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    // The sign is checked before the cast, which would turn a negative index into a huge one.
    if (!out || index < 0 || static_cast<size_t>(index) >= r.log.size())
        return 0;
    const Entry& e = r.log[static_cast<size_t>(index)];
    *out = {e.kind, e.a, e.b, e.c, e.bytes.c_str(), e.utf8.c_str()};
    return 1;
}

// Only the log goes. Statuses, the speaking period and utteranceLength stay; VXRecReset() covers
// those as well.
void VXRecClear()
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    r.log.clear();
}

void VXRecReset()
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    r.log.clear();
    // The command callback is stored in this table, so a reset also forgets it and it must be
    // registered again.
    r.table = tv::speech::StatusTable();
    r.speakingUntil = {};
    r.utteranceLength = std::chrono::milliseconds(0);
}

void VXRecSimulateSpeaking(int ms)
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    // Replaces any running period; 0 ends it at once.
    r.speakingUntil = Clock::now() + std::chrono::milliseconds(ms);
}

void VXRecSpeakEachFor(int ms)
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    r.utteranceLength = std::chrono::milliseconds(ms);
}

int VXRecSpeechCommand(const char* name)
{
    Recorder& r = recorder();
    intptr_t proc = 0;
    {
        // The lock covers only the lookup. The callback may speak, which comes back into add() and
        // would deadlock if the mutex were still held.
        std::lock_guard lock(r.mutex);
        proc = r.table.get(kSpeechCommandProc, 0);
    }
    return proc ? reinterpret_cast<SpeechCommandProc>(proc)(name) : -1;
}

} // extern "C"
