/*
 * Reads and controls the recording double through its exported C functions, which are looked up by
 * name at run time. The event list is copied out in full by events(); the filtered views for
 * texts, guides, stops and beeps are built on it. If the double or a function cannot be found, the
 * lists are empty, the controls do nothing and speechCommand() gives -1.
 */
#include "tests/support/SpeechLog.h"

#include "tests/support/speechdouble/SpeechRecorder.h"

#include <dlfcn.h>

namespace tv::test {

namespace {

// The double as the speech binding loads it (same file, so the same instance and log).
void* recorder()
{
    // Opened once per process. RTLD_NODELETE keeps the library and its log in memory even after
    // the speech binding closes its own handle.
    static void* handle = ::dlopen(TAVREL_SPEECH_DOUBLE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return handle;
}

// F comes from decltype of the declared function, so the signature follows the header while
// nothing has to be linked against the double.
template <typename F>
F entry(const char* name)
{
    void* h = recorder();
    return h ? reinterpret_cast<F>(::dlsym(h, name)) : nullptr;
}

std::vector<std::string> utf8Of(SpeechEvent::Kind kind)
{
    std::vector<std::string> out;
    for (const SpeechEvent& e : SpeechLog::events(kind))
        out.push_back(e.utf8);
    return out;
}

} // namespace

std::vector<SpeechEvent> SpeechLog::events()
{
    std::vector<SpeechEvent> out;
    const auto count = entry<decltype(&VXRecCount)>("VXRecCount");
    const auto read = entry<decltype(&VXRecEvent)>("VXRecEvent");
    if (!count || !read)
        return out;
    const int n = count();
    for (int i = 0; i < n; ++i) {
        VxRecEvent e{};
        // The strings are copied here because the double's pointers die with the next clear. The
        // cast relies on SpeechEvent::Kind and VxRecKind numbering their values alike, from 1 for
        // text to 6 for a command. An index that has vanished since the count is skipped.
        if (read(i, &e))
            out.push_back({static_cast<SpeechEvent::Kind>(e.kind), e.a, e.b, e.c, e.bytes, e.utf8});
    }
    return out;
}

std::vector<SpeechEvent> SpeechLog::events(SpeechEvent::Kind kind)
{
    std::vector<SpeechEvent> out;
    for (SpeechEvent& e : events()) {
        if (e.kind == kind)
            out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> SpeechLog::texts() { return utf8Of(SpeechEvent::Kind::Text); }

std::vector<std::string> SpeechLog::charGuides() { return utf8Of(SpeechEvent::Kind::Char); }

int SpeechLog::stops() { return static_cast<int>(events(SpeechEvent::Kind::Stop).size()); }

std::vector<std::pair<int, int>> SpeechLog::beeps()
{
    std::vector<std::pair<int, int>> out;
    for (const SpeechEvent& e : events(SpeechEvent::Kind::Beep))
        out.emplace_back(static_cast<int>(e.a), static_cast<int>(e.b));
    return out;
}

void SpeechLog::clear()
{
    if (const auto f = entry<decltype(&VXRecClear)>("VXRecClear"))
        f();
}

void SpeechLog::reset()
{
    if (const auto f = entry<decltype(&VXRecReset)>("VXRecReset"))
        f();
}

void SpeechLog::simulateSpeaking(int ms)
{
    if (const auto f = entry<decltype(&VXRecSimulateSpeaking)>("VXRecSimulateSpeaking"))
        f(ms);
}

void SpeechLog::speakEachFor(int ms)
{
    if (const auto f = entry<decltype(&VXRecSpeakEachFor)>("VXRecSpeakEachFor"))
        f(ms);
}

// The result -1 also covers a double that could not be loaded.
int SpeechLog::speechCommand(const char* name)
{
    const auto run = entry<decltype(&VXRecSpeechCommand)>("VXRecSpeechCommand");
    return run ? run(name) : -1;
}

} // namespace tv::test
