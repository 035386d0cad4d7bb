#pragma once
// A private sound and speech stack for tests and benchmarks that need real speech: PulseAudio with
// one null sink ("tvsink") and speech-dispatcher with espeak-ng playing into it, in a temporary
// folder of their own (configuration, runtime folder, sockets, logs), never the user's. speech-
// dispatcher logs at its highest level unless told otherwise, so its log holds every text it was given. Each server runs
// in a process group of its own; the destructor ends them (and the output modules speech-dispatcher
// started) and removes the folder.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tv::test {

class SpeechServers {
public:
    struct Options {
        int logLevel = 5;  // speech-dispatcher's; 5 logs every text it was given
        bool sound = true; // false: no PulseAudio, speech-dispatcher has nothing to play on
    };

    // Starts the servers; waits at most a few seconds for their sockets.
    SpeechServers() : SpeechServers(Options{}) {}
    explicit SpeechServers(const Options& options);
    ~SpeechServers();
    SpeechServers(const SpeechServers&) = delete;
    SpeechServers& operator=(const SpeechServers&) = delete;

    // The Debian packages missing for this stack (empty when all are there).
    static std::string missingPackages();

    // Empty when the servers run, else what went wrong.
    const std::string& error() const { return m_error; }

    // Values for SPEECHD_ADDRESS and PULSE_SERVER.
    std::string speechAddress() const;
    std::string pulseServer() const;

    // Records the null sink's monitor (signed 16-bit mono at kRate) into a file until stopRecording,
    // which returns the samples recorded.
    static constexpr int kRate = 22050;
    bool startRecording();
    std::string stopRecording();

    // speech-dispatcher's log.
    std::string speechLog() const;

private:
    pid_t start(const std::vector<std::string>& args, const std::filesystem::path& output);
    static void stop(pid_t& pid);

    std::filesystem::path m_root;
    std::string m_error;
    pid_t m_pulse = -1;
    pid_t m_speechd = -1;
    pid_t m_recorder = -1;
};

} // namespace tv::test
