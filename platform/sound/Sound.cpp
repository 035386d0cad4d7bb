/*
 * Plays beeps, themed event sounds and sound files through libcanberra without making the caller
 * wait. A request first looks for an active Recording, which stores it and keeps it silent;
 * otherwise it goes into a short queue. One worker thread, started by the first request, takes
 * entries from the queue and owns the libcanberra context. The simple beep is a generated WAV
 * file, with theme sounds as its fallback. Two separate locks are used: one for the recordings,
 * one for the player's queue.
 */
#include "platform/sound/Sound.h"

#include <canberra.h>

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace tv::sound {

namespace {

// Guards g_recording and also the lists inside each Recording, since play and playFile append to
// them from whichever thread calls.
std::mutex g_recordingMutex;
Recording* g_recording = nullptr;

// The simple beep as a short tone in a WAV file in the user's runtime folder; empty when it cannot
// be written.
std::string simpleToneFile()
{
    namespace fs = std::filesystem;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    const fs::path dir = runtime != nullptr && *runtime != '\0' ? fs::path(runtime) : fs::temp_directory_path(ec);
    if (dir.empty())
        return {};
    const fs::path file = dir / ("tavrel-simple-beep-" + std::to_string(::getuid()) + ".wav");
    // A tone written earlier, even by another process of the same user, is used again as it is.
    if (fs::exists(file, ec))
        return file.string();

    constexpr uint32_t kRate = 22050;
    constexpr uint32_t kSamples = kRate / 8; // 125 ms
    std::string wav;
    // Appends the low bytes of v, least significant first, as WAV requires: put(22050, 4) gives 22
    // 56 00 00 in hex.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    wav += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 36 header bytes plus 2756 samples of 2 bytes
    // give 5548.
    put(36 + kSamples * 2, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(kRate, 4);
    put(kRate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(kSamples * 2, 4);
    // 110 samples, about 5 ms, for each ramp. Starting or ending at full level would be heard as a
    // click.
    constexpr uint32_t kFade = kRate / 200;
    for (uint32_t i = 0; i < kSamples; ++i) {
        // The smallest term wins: 0 at the first sample, 0.5 at sample 55, 1 from sample 110 until
        // the closing ramp begins.
        const double envelope = std::min({1.0, double(i) / kFade, double(kSamples - i) / kFade});
        const double v = 0.3 * envelope * std::sin(2 * M_PI * 750.0 * i / kRate);
        put(static_cast<uint16_t>(static_cast<int16_t>(v * 32767)), 2);
    }
    // Written under a name with the process id and then renamed, so that another process never
    // finds a half-written tone under the final name.
    const fs::path temp = dir / (file.filename().string() + "." + std::to_string(::getpid()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
        if (!out)
            return {};
    }
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        return {};
    }
    return file.string();
}

// Plays sounds on its own thread, so that opening the sound server never holds up the caller.
class Player {
public:
    // Sets the flag under the lock so the worker cannot miss it between its check and its wait,
    // then joins. A sound call already under way finishes first; entries still queued are dropped.
    ~Player()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void enqueue(Sound sound, std::string file = {})
    {
        {
            std::lock_guard lock(m_mutex);
            // Started under the lock, so two first callers cannot both create the thread. The new
            // thread blocks on the same mutex until the entry is queued.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            // Counts waiting entries only; the one the worker has taken is no longer in the queue.
            if (m_queue.size() >= 4)
                return; // a held key does not pile up beeps
            m_queue.push_back({sound, std::move(file)});
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        ca_context* context = nullptr;
        while (true) {
            Entry entry;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    break;
                entry = m_queue.front();
                m_queue.pop_front();
            }
            // Created on the first entry and kept. If creation fails, this entry is lost and the
            // next one tries again.
            if (context == nullptr && ca_context_create(&context) != CA_SUCCESS)
                context = nullptr;
            if (context != nullptr)
                playOn(context, entry);
        }
        if (context != nullptr)
            ca_context_destroy(context);
    }

    struct Entry {
        Sound sound = Sound::Default;
        std::string file;
    };

    // Runs on the worker with m_mutex released, so callers can queue more while libcanberra is
    // busy. A file takes precedence over the sound value.
    void playOn(ca_context* context, const Entry& entry)
    {
        const Sound sound = entry.sound;
        if (!entry.file.empty()) {
            ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, entry.file.c_str(), nullptr);
            return;
        }
        if (sound == Sound::Simple) {
            if (m_toneFile.empty())
                m_toneFile = simpleToneFile();
            // Only CA_ERROR_NOTFOUND goes on to the theme names. Success or another error ends
            // here, as trying more names would not help.
            if (!m_toneFile.empty() && ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, m_toneFile.c_str(),
                                                       CA_PROP_EVENT_DESCRIPTION, "beep", nullptr) != CA_ERROR_NOTFOUND)
                return;
        }
        // Event sound names of the freedesktop theme, the first one the theme has is played.
        static const char* const kIds[][3] = {
            {"bell-window-system", "bell", nullptr},        // Default
            {"bell-terminal", "bell", nullptr},             // Simple, without its tone
            {"dialog-question", "window-question", "bell"}, // Question
            {"dialog-warning", "bell", nullptr},            // Warning
            {"dialog-error", "bell", nullptr},              // Error
            {"dialog-information", "bell", nullptr},        // Information
            {"message-new-email", "message", "bell"},       // NewMail
        };
        for (const char* id : kIds[static_cast<int>(sound)]) {
            if (id == nullptr || ca_context_play(context, 0, CA_PROP_EVENT_ID, id, nullptr) != CA_ERROR_NOTFOUND)
                return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_queue;
    std::thread m_thread;
    bool m_stop = false;
    // Used by the worker alone, hence without the lock. It stays empty after a failed write, so
    // the next simple beep tries again.
    std::string m_toneFile;
};

Player& player()
{
    // Built on first use, and destroyed at program exit, where the worker is joined.
    static Player p;
    return p;
}

} // namespace

void play(Sound sound)
{
    {
        std::lock_guard lock(g_recordingMutex);
        if (g_recording != nullptr) {
            g_recording->m_sounds.push_back(sound);
            return;
        }
    }
    player().enqueue(sound);
}

void playFile(const std::string& path)
{
    {
        std::lock_guard lock(g_recordingMutex);
        if (g_recording != nullptr) {
            g_recording->m_files.push_back(path);
            return;
        }
    }
    // The sound value counts only if path is empty, in which case the default event sound plays.
    player().enqueue(Sound::Default, path);
}

void messageBeep(unsigned type)
{
    // Tested before the mask, which would turn it into 0xF0 and so into the default sound.
    if (type == 0xFFFFFFFFu) {
        play(Sound::Simple);
        return;
    }
    // Only the icon bits select the sound; button bits are ignored, so 0x34 gives Warning just as
    // 0x30 does.
    switch (type & 0xF0) {
    case 0x10:
        play(Sound::Error);
        break;
    case 0x20:
        play(Sound::Question);
        break;
    case 0x30:
        play(Sound::Warning);
        break;
    case 0x40:
        play(Sound::Information);
        break;
    default:
        play(Sound::Default);
        break;
    }
}

Recording::Recording()
{
    std::lock_guard lock(g_recordingMutex);
    // Recordings nest: the newest receives the sounds and the outer one resumes when it ends. They
    // must therefore be destroyed in reverse order of creation.
    m_previous = g_recording;
    g_recording = this;
}

Recording::~Recording()
{
    std::lock_guard lock(g_recordingMutex);
    g_recording = m_previous;
}

std::vector<Sound> Recording::sounds() const
{
    std::lock_guard lock(g_recordingMutex);
    // Returns a copy made under the lock, so the caller can go through it while other threads keep
    // recording.
    return m_sounds;
}

std::vector<std::string> Recording::files() const
{
    std::lock_guard lock(g_recordingMutex);
    return m_files;
}

void Recording::clear()
{
    std::lock_guard lock(g_recordingMutex);
    m_sounds.clear();
    m_files.clear();
}

} // namespace tv::sound
