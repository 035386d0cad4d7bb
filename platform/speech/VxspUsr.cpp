// The speech module over speech-dispatcher. Callers never wait for the speech server: every request
// is queued for one worker thread, which connects lazily (retrying a failed connection only now and
// then), speaks, cancels and plays the beeps. A cancel drops what is still queued at once and stands
// for every earlier cancel, so a run of replaced texts costs the worker one cancel and one text. The
// worker hands the synthesizer its texts through the reading pass when the synthesizer cannot read
// kanji. The speaking state comes from speech-dispatcher's begin, end and cancel events; without a
// server, without a sound server to play on, or when the speech makes no progress (no begin event
// within a short bound, a request the server does not answer) the module reports "not speaking", so
// no wait of the program holds on a voice nobody hears. A request the server leaves unanswered is
// abandoned: the connection is shut and tried again only after the retry interval.
//
// Beside a screen reader on the same speech server: Tavrel speaks at "message" priority, so the
// screen reader's own messages queue with Tavrel's instead of cancelling them; a stop cancels only
// Tavrel's own speech; and whether the focused control speaks for itself and whether Tavrel's voice
// reaches the server are published for the screen reader's Tavrel script (ReaderState.h).

#include "platform/codepage/CodePage.h"
#include "platform/speech/ReaderState.h"
#include "platform/speech/SpeechEntryPoints.h"
#include "platform/speech/SpeechReading.h"
#include "platform/speech/SpeechdConnection.h"
#include "platform/speech/StatusTable.h"
#include "platform/speech/SpokenText.h"

#include <canberra.h>
#include <libspeechd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tv::speech::StatusTable;

// A failed connection is tried again after this long at the earliest.
constexpr auto kRetryInterval = std::chrono::seconds(10);
// A message that has not begun after this long no longer counts as speaking (a server without a
// working audio output never reports its messages), and until a message begins again none does.
constexpr auto kBeginGrace = std::chrono::milliseconds(1500);
// A request the speech server has not answered after this long: the server hangs.
constexpr auto kAnswerBound = std::chrono::milliseconds(1500);
constexpr int kLoudVolume = 100;
constexpr int kQuietVolume = 50;
// The priority of every text and character this module hands to speech-dispatcher: "message", so a
// screen reader's own messages queue with Tavrel's instead of cancelling them.
constexpr SPDPriority kPriority = SPD_MESSAGE;

// What a cancel silences on the server: Tavrel's own speech, never a screen reader's.
int cancelOnServer(SPDConnection* c) { return spd_cancel(c); }

// True when a sound server (PulseAudio or PipeWire's PulseAudio service) is there to play speech; a
// speech server without one accepts texts and never finishes them.
bool soundServerPresent()
{
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server)
        return true;
    std::error_code ec;
    if (const char* own = std::getenv("PULSE_RUNTIME_PATH"); own && *own && fs::is_socket(fs::path(own) / "native", ec))
        return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && fs::is_socket(fs::path(runtime) / "pulse" / "native", ec))
        return true;
    return fs::is_socket("/run/pulse/native", ec);
}

struct Command {
    enum Kind { Say, Char, Cancel, Rate, Volume, Beep };

    Command(Kind k, std::string utf8 = {}, int first = 0, int second = 0)
            : kind(k), text(std::move(utf8)), a(first), b(second)
    {}

    Kind kind;
    std::string text; // UTF-8
    int a;
    int b;
    unsigned generation = 0;

    bool isSpeech() const { return kind == Say || kind == Char; }
};

size_t codePoints(const std::string& utf8)
{
    size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A short sine tone as a WAV file in the runtime folder, written once per kind and length.
fs::path toneFile(int kind, int lengthMs)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path dir =
        fs::path(runtime && *runtime ? runtime : "/tmp") / ("tavrel-tones-" + std::to_string(::getuid()));
    const fs::path file = dir / ("tone-" + std::to_string(kind) + "-" + std::to_string(lengthMs) + ".wav");
    std::error_code ec;
    if (fs::exists(file, ec))
        return file;
    fs::create_directories(dir, ec);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);

    constexpr uint32_t rate = 22050;
    const double frequency = kind == 1 ? 523.25 : kind == 3 ? 1318.5 : 880.0;
    const uint32_t samples = rate * static_cast<uint32_t>(lengthMs) / 1000;
    const uint32_t fade = std::min<uint32_t>(rate / 500, samples / 2); // 2 ms
    std::vector<int16_t> pcm(samples);
    for (uint32_t i = 0; i < samples; ++i) {
        double gain = 0.4;
        if (i < fade)
            gain *= double(i) / fade;
        else if (samples - i <= fade)
            gain *= double(samples - i) / fade;
        pcm[i] = static_cast<int16_t>(gain * 32767 * std::sin(2 * std::numbers::pi * frequency * i / rate));
    }

    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const uint32_t dataBytes = samples * 2;
    std::string wav = "RIFF";
    le(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2); // PCM
    le(wav, 1, 2); // mono
    le(wav, rate, 4);
    le(wav, rate * 2, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, dataBytes, 4);
    for (const int16_t s : pcm)
        le(wav, static_cast<uint16_t>(s), 2);

    const fs::path tmp = file.string() + "." + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
        if (!out)
            return {};
    }
    fs::rename(tmp, file, ec);
    return ec ? fs::path() : file;
}

class Speaker {
public:
    static Speaker& instance()
    {
        // Never destroyed: the detached worker may still run while the process exits.
        static Speaker* speaker = new Speaker;
        return *speaker;
    }

    intptr_t setStatus(int category, intptr_t item, intptr_t value)
    {
        std::lock_guard lock(m_mutex);
        const intptr_t previous = m_table.set(category, item, value);
        if (category == kSpeechSetting && item == tv::speech::kItemSpeed)
            enqueueLocked({Command::Rate, {}, tv::speech::rateOfSpeed(value)});
        if (category == kSpeechFocusSpeaks)
            publishLocked();
        return previous;
    }

    intptr_t getStatus(int category, intptr_t item)
    {
        std::lock_guard lock(m_mutex);
        return m_table.get(category, item);
    }

    bool speaking()
    {
        std::lock_guard lock(m_mutex);
        // Nothing is heard before the first connection: starting the speech server on demand takes
        // seconds, and a wait for the first words must not hold the program up for that long.
        if (!m_connected)
            return false;
        const auto now = Clock::now();
        if (checkHungLocked())
            return false;
        if (m_queuedSpeech > 0 || (m_inFlight && m_inFlightGeneration == m_generation))
            return true;
        if (m_voiceSilent)
            return hasBegunLocked();
        if (now < m_charPendingUntil)
            return true;
        for (const auto& [id, message] : m_outstanding) {
            if (message.begun)
                return true;
            if (now - message.submitted >= kBeginGrace) {
                m_voiceSilent = true; // no voice: nothing unbegun counts until a message begins
                return hasBegunLocked();
            }
        }
        return !m_outstanding.empty();
    }

    bool connected()
    {
        std::lock_guard lock(m_mutex);
        return m_connected;
    }

    void say(Command::Kind kind, std::string utf8)
    {
        if (utf8.empty())
            return;
        std::lock_guard lock(m_mutex);
        if (checkHungLocked())
            return; // dropped: nothing would say it now
        ++m_queuedSpeech;
        enqueueLocked({kind, std::move(utf8)});
    }

    // Cancels this process's speech on the server (never another client's); what this module had
    // queued is dropped at once, earlier cancels still queued included (this one stands for them).
    void cancelAll()
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_queue, [](const Command& c) { return c.isSpeech() || c.kind == Command::Cancel; });
        m_queuedSpeech = 0;
        ++m_generation;
        m_outstanding.clear();
        m_charPendingUntil = {};
        enqueueLocked({Command::Cancel});
    }

    void beep(int kind, int length)
    {
        std::lock_guard lock(m_mutex);
        enqueueLocked({Command::Beep, {}, kind, length});
    }

    int command(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        if (name == "SetSpeedToggle") {
            const intptr_t speed = m_table.get(kSpeechSetting, tv::speech::kItemSpeed);
            const intptr_t next = speed >= tv::speech::kSpeedMax ? tv::speech::kSpeedMin : speed + 1;
            m_table.set(kSpeechSetting, tv::speech::kItemSpeed, next);
            enqueueLocked({Command::Rate, {}, tv::speech::rateOfSpeed(next)});
            return 1;
        }
        if (name == "SetVolumeToggle") {
            m_quiet = !m_quiet;
            enqueueLocked({Command::Volume, {}, m_quiet ? kQuietVolume : kLoudVolume});
            return 1;
        }
        return 0;
    }

    // Removes the published state (at process exit).
    void withdraw()
    {
        std::lock_guard lock(m_mutex);
        if (m_published)
            tv::speech::withdrawReaderState();
        m_published = false;
    }

private:
    struct Message {
        Clock::time_point submitted;
        bool begun = false;
    };

    bool hasBegunLocked() const
    {
        return std::any_of(m_outstanding.begin(), m_outstanding.end(), [](const auto& m) { return m.second.begun; });
    }

    // True when the worker has waited longer than kAnswerBound on a request the server does not
    // answer. The connection's socket is shut, so the request fails and the worker goes on; the server
    // is tried again after the retry interval. Meanwhile texts are dropped and nothing counts as
    // speaking.
    bool checkHungLocked()
    {
        if (!m_busy || Clock::now() - m_busySince <= kAnswerBound)
            return false;
        if (m_hung)
            return true;
        m_hung = true;
        m_voiceSilent = true;
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
        return true;
    }

    // The state the screen reader's script reads; written only when it changed.
    void publishLocked()
    {
        const tv::speech::ReaderState state{m_table.get(kSpeechFocusSpeaks, 0) != 0, m_connected};
        if (m_published && state == m_publishedState)
            return;
        m_published = tv::speech::publishReaderState(state);
        m_publishedState = state;
    }

    void enqueueLocked(Command command)
    {
        command.generation = m_generation;
        m_queue.push_back(std::move(command));
        if (!m_workerStarted) {
            m_workerStarted = true;
            std::thread([this] { run(); }).detach();
        }
        m_wake.notify_one();
    }

    void run()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            Command command = std::move(m_queue.front());
            m_queue.pop_front();
            if (command.isSpeech()) {
                --m_queuedSpeech;
                m_inFlight = true;
                m_inFlightGeneration = command.generation;
            }
            m_busy = true;
            m_busySince = Clock::now();
            lock.unlock();
            execute(command);
            lock.lock();
            m_busy = false;
            m_inFlight = false;
        }
    }

    // Worker thread only. Nothing here holds m_mutex: speech-dispatcher's event thread takes it.
    void execute(const Command& command)
    {
        switch (command.kind) {
        case Command::Say:
        case Command::Char:
            return speak(command, true);
        case Command::Cancel:
            if (SPDConnection* c = connection(); c && cancelOnServer(c) < 0)
                disconnect();
            return;
        case Command::Rate:
            if (m_conn)
                spd_set_voice_rate(m_conn, command.a);
            return;
        case Command::Volume:
            if (m_conn)
                spd_set_volume(m_conn, command.a);
            return;
        case Command::Beep:
            playTone(command.a, command.b);
            return;
        }
    }

    // Worker thread only. A server that went away since the last request is connected again and
    // given the text once more.
    void speak(const Command& command, bool retry)
    {
        SPDConnection* c = connection();
        if (!c)
            return;
        const auto failed = [&] {
            disconnect();
            if (retry && !hung())
                speak(command, false);
        };
        const std::string text = synthesizerText(command);
        if (command.kind == Command::Char && text == command.text && codePoints(text) == 1) {
            if (spd_char(c, kPriority, text.c_str()) < 0)
                return failed();
            std::lock_guard lock(m_mutex);
            if (command.generation == m_generation && m_audible)
                m_charPendingUntil = Clock::now() + kBeginGrace;
            return;
        }
        const int id = spd_say(c, kPriority, text.c_str());
        if (id < 0)
            return failed();
        std::lock_guard lock(m_mutex);
        if (!m_audible)
            return;
        const auto early = std::find(m_finishedEarly.begin(), m_finishedEarly.end(), size_t(id));
        if (early != m_finishedEarly.end())
            m_finishedEarly.erase(early);
        else if (command.generation == m_generation)
            m_outstanding.try_emplace(size_t(id), Message{Clock::now()});
    }

    SPDConnection* connection()
    {
        if (m_conn && hung())
            disconnect();
        if (m_conn || Clock::now() < m_nextAttempt)
            return m_conn;
        SPDConnection* c = tv::speech::openSpeechd("speech", &Speaker::onEvent);
        if (!c) {
            m_nextAttempt = Clock::now() + kRetryInterval;
            return nullptr;
        }
        int rate = 0;
        bool quiet = false;
        {
            std::lock_guard lock(m_mutex);
            rate = tv::speech::rateOfSpeed(m_table.get(kSpeechSetting, tv::speech::kItemSpeed));
            quiet = m_quiet;
            m_connected = true;
            m_socket = c->socket;
            publishLocked();
        }
        spd_set_voice_rate(c, rate);
        if (quiet)
            spd_set_volume(c, kQuietVolume);
        m_readingPass = tv::speech::readingPassFor(c);
        const bool audible = soundServerPresent();
        {
            std::lock_guard lock(m_mutex);
            m_audible = audible;
        }
        m_conn = c;
        return c;
    }

    // Worker thread only. The text as the synthesizer gets it: texts through the reading pass when it
    // is on; a character reading stays as it is, except that a lone kanji is said by the reading it is
    // recognised by.
    std::string synthesizerText(const Command& command) const
    {
        if (!m_readingPass)
            return command.text;
        if (command.kind == Command::Say)
            return tv::speech::sayableText(command.text);
        return tv::speech::sayableCharacter(command.text);
    }

    // The server went away: forget what it was saying; the next request connects again (after the
    // retry interval when the server hung).
    void disconnect()
    {
        {
            std::lock_guard lock(m_mutex);
            m_socket = -1;
            if (m_hung) {
                m_hung = false;
                m_nextAttempt = Clock::now() + kRetryInterval; // worker thread: disconnect runs there
            }
        }
        spd_close(m_conn);
        m_conn = nullptr;
        std::lock_guard lock(m_mutex);
        m_connected = false;
        publishLocked();
        m_outstanding.clear();
        m_charPendingUntil = {};
    }

    bool hung()
    {
        std::lock_guard lock(m_mutex);
        return m_hung;
    }

    static void onEvent(size_t msgId, size_t, SPDNotificationType type)
    {
        Speaker& s = instance();
        std::lock_guard lock(s.m_mutex);
        if (!s.m_audible)
            return;
        if (type == SPD_EVENT_BEGIN) {
            s.m_voiceSilent = false;
            auto& message = s.m_outstanding.try_emplace(msgId, Message{Clock::now()}).first->second;
            message.begun = true;
            s.m_charPendingUntil = {};
        } else if (type == SPD_EVENT_END || type == SPD_EVENT_CANCEL) {
            if (s.m_outstanding.erase(msgId) == 0) {
                s.m_finishedEarly.push_back(msgId);
                if (s.m_finishedEarly.size() > 32)
                    s.m_finishedEarly.pop_front();
            }
        }
    }

    void playTone(int kind, int length)
    {
        const fs::path file = toneFile(kind, std::clamp(length, 1, 2000));
        if (file.empty())
            return;
        if (!m_canberra) {
            if (ca_context_create(&m_canberra) != CA_SUCCESS) {
                m_canberra = nullptr;
                return;
            }
            ca_context_change_props(m_canberra, CA_PROP_APPLICATION_NAME, "Tavrel", nullptr);
        }
        ca_context_play(m_canberra, 0, CA_PROP_MEDIA_FILENAME, file.c_str(), nullptr);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Command> m_queue;
    bool m_workerStarted = false;
    StatusTable m_table;
    bool m_quiet = false;
    bool m_connected = false;
    bool m_audible = true; // a sound server plays what the speech server says
    bool m_published = false;
    tv::speech::ReaderState m_publishedState;

    // Speaking state: requests not yet handed to the server, the one being handed over, messages
    // the server accepted, and a character whose begin event is still to come.
    int m_queuedSpeech = 0;
    bool m_inFlight = false;
    unsigned m_inFlightGeneration = 0;
    unsigned m_generation = 0; // raised by every cancel
    std::map<size_t, Message> m_outstanding;
    std::deque<size_t> m_finishedEarly; // ended before spd_say returned their id
    Clock::time_point m_charPendingUntil{};
    bool m_voiceSilent = false; // a message never began: no voice is heard until one does
    bool m_busy = false;        // the worker is in a request
    Clock::time_point m_busySince{};
    bool m_hung = false; // the server left a request unanswered; its socket was shut
    int m_socket = -1;   // the connection's socket, shut when the server hangs

    // Worker thread only.
    SPDConnection* m_conn = nullptr;
    bool m_readingPass = false;
    Clock::time_point m_nextAttempt{};
    ca_context* m_canberra = nullptr;
};

template <typename R, typename F>
R guarded(R fallback, F&& f) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

// The published state goes with the process.
struct WithdrawAtExit {
    ~WithdrawAtExit() { Speaker::instance().withdraw(); }
} g_withdrawAtExit;

int speak(Command::Kind kind, const char* text)
{
    if (!text)
        return 0;
    Speaker::instance().say(kind, tv::speech::spokenUtf8(text));
    return 1;
}

} // namespace

extern "C" {

intptr_t VXSPSetStatus(int category, intptr_t item, intptr_t value)
{
    return guarded<intptr_t>(0, [&] { return Speaker::instance().setStatus(category, item, value); });
}

intptr_t VXSPGetStatus(int category, intptr_t item, intptr_t)
{
    return guarded<intptr_t>(0, [&] { return Speaker::instance().getStatus(category, item); });
}

int VXSPGetVStatus()
{
    return guarded(0, [] { return Speaker::instance().speaking() ? 1 : 0; });
}

int VXSPVoiceGuide(const char* text)
{
    return guarded(0, [&] { return speak(Command::Say, text); });
}

int VXSPCommand(const char* name, int, int)
{
    return guarded(0, [&] { return name ? Speaker::instance().command(name) : 0; });
}

void VXSPVReset()
{
    guarded(0, [] {
        Speaker::instance().cancelAll();
        return 0;
    });
}

int VXSPStatus()
{
    return guarded(0, [] { return Speaker::instance().connected() ? 1 : 0; });
}

int VXSPBeep(int kind, int length, int)
{
    return guarded(0, [&] {
        Speaker::instance().beep(kind, length);
        return 1;
    });
}

int VXSPGetVersion() { return 100; }

int VXSPEventHook(intptr_t) { return 0; }

int VXSPGetVoiceLog(char* buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    return 0;
}

int VXSPPRead(const char* text, int, int)
{
    return guarded(0, [&] { return speak(Command::Say, text); });
}

void VXSPCGuide(const char* text, int)
{
    guarded(0, [&] { return speak(Command::Char, text); });
}

int VXSPPReadEx(const char* text, int mode, int flag) { return VXSPPRead(text, mode, flag); }

void VXSPCGuideEx(const char* text, int mode) { VXSPCGuide(text, mode); }

} // extern "C"
