#include "platform/speech/ReaderState.h"

#include "platform/os/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace tv::speech {

namespace fs = std::filesystem;

std::string formatReaderState(const ReaderState& state)
{
    return "flags=" + std::to_string(state.modeFlags) + " command=" + (state.commandCallback ? "1" : "0") +
           " focus=" + (state.focusSpeaks ? "1" : "0") + " voice=" + (state.ownVoice ? "1" : "0") + "\n";
}

std::optional<ReaderState> parseReaderState(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    auto take = [&line](std::string_view key, long long& out) {
        if (line.substr(0, key.size()) != key)
            return false;
        line.remove_prefix(key.size());
        const char* end = line.data() + line.size();
        const auto [ptr, ec] = std::from_chars(line.data(), end, out);
        if (ec != std::errc())
            return false;
        line.remove_prefix(size_t(ptr - line.data()));
        if (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        return true;
    };
    long long flags = 0, command = 0, focus = 0, voice = 0;
    if (!take("flags=", flags) || !take("command=", command) || !take("focus=", focus) || !take("voice=", voice) ||
        !line.empty())
        return std::nullopt;
    auto isBit = [](long long v) { return v == 0 || v == 1; };
    if (!isBit(command) || !isBit(focus) || !isBit(voice))
        return std::nullopt;
    return ReaderState{intptr_t(flags), command == 1, focus == 1, voice == 1};
}

namespace {

fs::path stateFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/')
        return {};
    return fs::path(runtime) / "tavrel-screenreader";
}

} // namespace

fs::path readerStateFile(pid_t pid)
{
    const fs::path folder = stateFolder();
    return folder.empty() ? fs::path() : folder / std::to_string(pid);
}

bool publishReaderState(const ReaderState& state)
{
    const fs::path folder = stateFolder();
    if (folder.empty())
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Changes with the focus: written without a sync (nothing outlives the process).
    return tv::os::replaceFile(readerStateFile(::getpid()), formatReaderState(state), 0600, tv::os::Sync::Later);
}

void withdrawReaderState()
{
    const fs::path file = readerStateFile(::getpid());
    if (!file.empty())
        ::unlink(file.c_str());
}

namespace {

constexpr std::string_view kScriptMark = "# Tavrel screen reader script, version ";

// The version of a script of ours (its first line), 0 for a file that is not ours.
int scriptVersion(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line) || line.compare(0, kScriptMark.size(), kScriptMark) != 0)
        return 0;
    int version = 0;
    const char* begin = line.data() + kScriptMark.size();
    std::from_chars(begin, line.data() + line.size(), version);
    return version;
}

} // namespace

fs::path orcaUserScriptFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data) / "orca" / "orca-scripts";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".local" / "share" / "orca" / "orca-scripts";
    return {};
}

int installReaderScripts(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    if (from.empty() || to.empty() || !fs::is_directory(from, ec))
        return 0;
    fs::create_directories(to, ec);
    if (!fs::is_directory(fs::symlink_status(to, ec)))
        return 0;
    if (const fs::path init = to / "__init__.py"; !fs::exists(fs::symlink_status(init, ec)))
        tv::os::replaceFile(init, "");
    int written = 0;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".py")
            continue;
        const fs::path target = to / entry.path().filename();
        const fs::file_status status = fs::symlink_status(target, ec);
        if (fs::exists(status)) {
            const int installed = fs::is_regular_file(status) ? scriptVersion(target) : 0;
            if (installed == 0 || installed >= scriptVersion(entry.path()))
                continue;
        }
        const std::optional<std::string> bytes = tv::os::readWholeFile(entry.path());
        if (bytes && tv::os::replaceFile(target, *bytes))
            ++written;
    }
    return written;
}

} // namespace tv::speech
