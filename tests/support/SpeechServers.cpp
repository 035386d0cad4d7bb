/*
 * Builds a throwaway folder with its own configuration, then runs PulseAudio (if sound is wanted)
 * and speech-dispatcher inside it. Each server is launched by start() and must show its socket
 * before the constructor goes on; the first failure is put in m_error and ends the setup. The
 * recorder is a third child, started on demand and writing to a file that stopRecording() reads
 * back. All three process ids go through stop(), which resets them, so the destructor can call it
 * for each one whether it ran or not.
 */
#include "tests/support/SpeechServers.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kEspeakModule = "/usr/lib/speech-dispatcher-modules/sd_espeak-ng";

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Polls every 20 ms for up to ten seconds. A child that has exited ends the wait at once, so a
// server that fails on startup does not cost the full time.
bool waitForSocket(const fs::path& path, pid_t pid)
{
    const auto until = Clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (Clock::now() < until) {
        if (fs::is_socket(path, ec))
            return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

std::string SpeechServers::missingPackages()
{
    std::string missing;
    for (const auto& [file, package] :
         {std::pair{"/usr/bin/pulseaudio", "pulseaudio"}, std::pair{"/usr/bin/parec", "pulseaudio-utils"},
          std::pair{"/usr/bin/speech-dispatcher", "speech-dispatcher"},
          std::pair{kEspeakModule, "speech-dispatcher-espeak-ng"}}) {
        // A package is named when its file is absent or not executable. With both PulseAudio
        // programs missing the result is "pulseaudio pulseaudio-utils".
        if (::access(file, X_OK) != 0)
            missing += std::string(missing.empty() ? "" : " ") + package;
    }
    return missing;
}

SpeechServers::SpeechServers(const Options& options)
{
    char pattern[] = "/tmp/tavrel-speech-XXXXXX";
    if (!::mkdtemp(pattern)) {
        m_error = "no temporary folder";
        return;
    }
    m_root = pattern;
    for (const char* sub : {"home", "run", "pulse", "config/speech-dispatcher/modules", "log"})
        fs::create_directories(m_root / sub);
    // Runtime folders must be open to their owner only, while create_directories leaves the mode
    // to the umask.
    for (const char* sub : {"run", "pulse"})
        fs::permissions(m_root / sub, fs::perms::owner_all, fs::perm_options::replace);

    const fs::path conf = m_root / "config" / "speech-dispatcher";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server that reads it starts.
    std::ofstream(conf / "speechd.conf") << "LogLevel " << options.logLevel << "\n"
                                         << "LogDir \"" << (m_root / "log").string() << "\"\n"
                                         << "AudioOutputMethod \"pulse\"\n"
                                         << "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                                         << "DefaultModule espeak-ng\n"
                                         << "LanguageDefaultModule \"ja\" \"espeak-ng\"\n"
                                         << "DefaultLanguage \"ja\"\n";
    // The error code keeps a missing system file from throwing. A blank file then takes its place,
    // so the name given to AddModule still exists.
    std::error_code ec;
    fs::copy_file("/etc/speech-dispatcher/modules/espeak-ng.conf", conf / "modules" / "espeak-ng.conf", ec);
    if (ec)
        std::ofstream(conf / "modules" / "espeak-ng.conf") << "\n";

    // -n skips the default startup script, leaving just the two modules named here. Without
    // daemonizing, the forked process is the server itself, so its id stays valid for waiting and
    // signalling. The idle time of -1 keeps it running without clients.
    if (options.sound)
        m_pulse =
            start({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--log-target=stderr", "-L",
                   "module-null-sink sink_name=tvsink rate=" + std::to_string(kRate) + " channels=1", "-L",
                   "module-native-protocol-unix socket=" + (m_root / "pulse.sock").string() + " auth-anonymous=1"},
                  m_root / "pulseaudio.out");
    // speech-dispatcher plays into this socket, so it is started only once the socket exists.
    if (options.sound && (m_pulse < 0 || !waitForSocket(m_root / "pulse.sock", m_pulse))) {
        m_error = "PulseAudio did not start: " + readAll(m_root / "pulseaudio.out");
        return;
    }
    // -s keeps the server in the foreground as our own child, and -t 0 stops it from ending when
    // no client is connected.
    m_speechd = start({"/usr/bin/speech-dispatcher", "-s", "-t", "0", "-l", std::to_string(options.logLevel), "-L",
                       (m_root / "log").string(), "-c", "unix_socket", "-S", (m_root / "speechd.sock").string(), "-C",
                       conf.string()},
                      m_root / "speechd.out");
    if (m_speechd < 0 || !waitForSocket(m_root / "speechd.sock", m_speechd))
        m_error = "speech-dispatcher did not start: " + readAll(m_root / "speechd.out");
}

SpeechServers::~SpeechServers()
{
    // Clients of the sound server end before it does, and the folder goes last because the
    // processes write into it. The root is empty when no folder could be made.
    stop(m_recorder);
    stop(m_speechd);
    stop(m_pulse);
    std::error_code ec;
    if (!m_root.empty())
        fs::remove_all(m_root, ec);
}

std::string SpeechServers::speechAddress() const { return "unix_socket:" + (m_root / "speechd.sock").string(); }

std::string SpeechServers::pulseServer() const { return "unix:" + (m_root / "pulse.sock").string(); }

bool SpeechServers::startRecording()
{
    // The null sink's monitor carries whatever is played into the sink. The file is truncated on
    // each start. True means only that the fork worked, not that samples are already arriving.
    // Pair each call with stopRecording(), as the process id would be overwritten by a second
    // start.
    m_recorder = start({"/usr/bin/parec", "--raw", "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=1",
                        "--latency-msec=20", "-d", "tvsink.monitor"},
                       m_root / "recording.raw");
    return m_recorder > 0;
}

std::string SpeechServers::stopRecording()
{
    // The recorder has to be gone before the file is read, or the last samples could be missing.
    stop(m_recorder);
    return readAll(m_root / "recording.raw");
}

std::string SpeechServers::speechLog() const { return readAll(m_root / "log" / "speech-dispatcher.log"); }

// The child gets the stack's own folders and sockets in its environment, a process group of its own
// and death with its parent; its standard output and error go to `output`.
pid_t SpeechServers::start(const std::vector<std::string>& args, const fs::path& output)
{
    // All strings and arrays are prepared before the fork. In a program with several threads the
    // child may use only async-signal-safe calls until execve, which rules out allocating memory
    // there.
    std::vector<std::string> env;
    const std::vector<std::pair<std::string, std::string>> own = {
        {"HOME", (m_root / "home").string()},
        {"XDG_RUNTIME_DIR", (m_root / "run").string()},
        {"XDG_CONFIG_HOME", (m_root / "config").string()},
        {"PULSE_RUNTIME_PATH", (m_root / "pulse").string()},
        {"PULSE_STATE_PATH", (m_root / "pulse").string()},
        {"PULSE_CONFIG_PATH", (m_root / "pulse").string()},
        {"PULSE_SERVER", pulseServer()},
    };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // These two would lead the servers to the user's desktop session. Names set in `own` are
        // dropped as well, so that no variable appears twice.
        bool replaced = name == "DBUS_SESSION_BUS_ADDRESS" || name == "DISPLAY";
        for (const auto& [key, value] : own)
            replaced = replaced || key == name;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [key, value] : own)
        env.push_back(key + "=" + value);
    // The pointers refer to the strings in args and env, so neither may change from here to
    // execve. Both arrays need a closing null.
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string out = output.string();

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // The parent leaves here with the child's id, or with -1 when the fork failed.
    if (pid != 0)
        return pid;
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come. A changed
    // parent id reveals that case.
    if (::getppid() != parent)
        ::_exit(127);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    if (null >= 0)
        ::dup2(null, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Ends a server's whole process group: politely, then after two seconds by force.
void SpeechServers::stop(pid_t& pid)
{
    // Negating 0 would signal the caller's own group, and negating -1 would address process 1.
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    const auto until = Clock::now() + std::chrono::seconds(2);
    int status = 0;
    bool reaped = false;
    while (!reaped && Clock::now() < until) {
        reaped = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    // The SIGKILL above goes out even when the leader has already been reaped, to end helpers in
    // its group that outlived it. An unreaped leader is collected here, so no zombie stays.
    if (!reaped)
        ::waitpid(pid, &status, 0);
    // Makes a second stop a no-op, as when the destructor runs after stopRecording().
    pid = -1;
}

} // namespace tv::test
