/*
 * Tells the screen reader about this process through a small state file, and installs the scripts
 * meant for the reader. Publishing formats the state, stamps it with the process's start time and
 * swaps it into a folder that must belong to the user. The first publish that finds a usable
 * folder also sweeps it, parsing each file and comparing its stamp with the live process of that
 * pid. Script installation is independent of this and compares version numbers in the first lines
 * of source and target to decide what to overwrite.
 */
#include "platform/speech/ReaderState.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/RegularFile.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tv::speech {

namespace fs = std::filesystem;

// The order and single spaces matter, because parseReaderState accepts the three keys in this
// sequence only.
std::string formatReaderState(const ReaderState& state)
{
    return std::string("focus=") + (state.focusSpeaks ? "1" : "0") + " voice=" + (state.ownVoice ? "1" : "0") +
           " start=" + std::to_string(state.processStart) + "\n";
}

// Strict by design: the keys must come in order and nothing may follow the last number, so a
// truncated or foreign line gives no state instead of a half-filled one. Line ends are optional.
std::optional<ReaderState> parseReaderState(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // Consumes one key, its number and at most one space from the front of line. With "focus=1
    // voice=0 start=52", the first call sets out to 1 and leaves "voice=0 start=52". A missing
    // number, a sign or an overflow fails.
    auto take = [&line](std::string_view key, uint64_t& out) {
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
    uint64_t focus = 0, voice = 0, start = 0;
    if (!take("focus=", focus) || !take("voice=", voice) || !take("start=", start) || !line.empty())
        return std::nullopt;
    // The flags are read as full numbers, so "focus=2" gets this far and has to be refused here.
    if (focus > 1 || voice > 1)
        return std::nullopt;
    return ReaderState{focus == 1, voice == 1, start};
}

// Together with the pid this identifies one process: a later process that is given the same pid
// has a different start time.
std::optional<uint64_t> processStartTime(pid_t pid)
{
    const std::optional<std::string> stat = tv::os::readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, the fields after it not.
    const size_t close = stat->rfind(')');
    // The last parenthesis is the one that closes the name, even for a process named "a) b".
    if (close == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(*stat).substr(close + 1);
    // Gives 20: the state is field 3 and counts as 1 here, so field 22 counts as 20.
    constexpr int kStartField = 22 - 2; // counted from the state field, the third
    for (int field = 1; field <= kStartField; ++field) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        const size_t space = rest.find(' ');
        if (field == kStartField) {
            uint64_t start = 0;
            // If no space follows, find gave npos and substr takes all that is left, so the field
            // may also be the last one.
            const std::string_view digits = rest.substr(0, space);
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
            if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty())
                return std::nullopt;
            return start;
        }
        if (space == std::string_view::npos)
            return std::nullopt;
        // The space itself stays in front and is skipped at the start of the next round.
        rest.remove_prefix(space);
    }
    return std::nullopt;
}

namespace {

fs::path stateFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path counts as unset, since it would depend on the working directory.
    if (!runtime || *runtime != '/')
        return {};
    return fs::path(runtime) / "tavrel-screenreader";
}

// The folder, made private to the user when missing; empty when it is not ours.
fs::path ownStateFolder()
{
    const fs::path folder = stateFolder();
    if (folder.empty())
        return {};
    // An existing folder is no failure here, but it may be anything of that name, so the check
    // below decides.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link fails the directory test even when it
    // points to a folder of the user's.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    return folder;
}

// At most this many files are looked at by one clean-up (one per process that was killed).
constexpr int kStaleScanLimit = 4096;
// Ample for a valid line: 22 characters up to "start=", at most 20 digits and the line end make
// 43.
constexpr uint64_t kStateLineLimit = 200;

} // namespace

fs::path readerStateFile(pid_t pid)
{
    const fs::path folder = stateFolder();
    return folder.empty() ? fs::path() : folder / std::to_string(pid);
}

bool publishReaderState(ReaderState state)
{
    // Read once, as it can't change while the process lives. If that first read fails, every later
    // publish returns false.
    static const std::optional<uint64_t> ownStart = processStartTime(::getpid());
    static bool cleaned = false;
    const fs::path folder = ownStateFolder();
    if (folder.empty() || !ownStart)
        return false;
    if (!cleaned) {
        // Set before the sweep, so it is tried once per process whatever it achieves.
        cleaned = true;
        removeStaleReaderStates();
    }
    // Overwrites whatever the caller put in processStart.
    state.processStart = *ownStart;
    // Changes with the focus: written without a sync (nothing outlives the process).
    return tv::os::replaceFile(folder / std::to_string(::getpid()), formatReaderState(state), 0600,
                               tv::os::Sync::Later);
}

void withdrawReaderState()
{
    const fs::path file = readerStateFile(::getpid());
    // A file that was never published makes this fail harmlessly, and unlink removes a link rather
    // than its target.
    if (!file.empty())
        ::unlink(file.c_str());
}

void removeStaleReaderStates()
{
    const fs::path folder = ownStateFolder();
    if (folder.empty())
        return;
    std::error_code ec;
    int looked = 0;
    // The error_code forms keep a folder that vanishes or can't be read from throwing; the loop
    // just ends. Skipped names count towards the limit too.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && looked < kStaleScanLimit;
         it.increment(ec), ++looked) {
        const std::string name = it->path().filename().string();
        pid_t pid = 0;
        const auto [ptr, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a positive number: "123" passes, "123.tmp" and "0" don't.
        if (parsed != std::errc() || ptr != name.data() + name.size() || pid <= 0)
            continue; // not a state file (a temporary file of replaceFile, say)
        std::optional<ReaderState> state;
        std::string line;
        if (tv::os::readRegularFile(it->path(), kStateLineLimit, line, tv::os::Links::NoFollow) ==
            tv::os::FileCheck::Ok)
            state = parseReaderState(line);
        const std::optional<uint64_t> start = processStartTime(pid);
        // A file without a readable state goes as well. This process's own file stays, because its
        // stamp matches.
        if (!state || !start || *start != state->processStart)
            ::unlink(it->path().c_str());
    }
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
    // Stays 0 when no number follows the mark, so such a file counts as not ours. Parsing stops at
    // the first non-digit: "3.1" gives 3.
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

ScriptInstall installReaderScripts(const fs::path& from, const fs::path& to)
{
    ScriptInstall result;
    std::error_code ec;
    // Without a source folder there is nothing to install, and both counts stay 0.
    if (from.empty() || !fs::is_directory(from, ec))
        return result;
    std::vector<fs::path> scripts;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".py")
            scripts.push_back(entry.path());
    }
    // The folder may be a link of the user's to a folder elsewhere; the names inside never are followed.
    if (!to.empty())
        fs::create_directories(to, ec);
    // is_directory follows links, which lets the user's linked folder through. On failure every
    // script found counts as blocked.
    if (to.empty() || !fs::is_directory(to, ec) || ::access(to.c_str(), W_OK) != 0) {
        result.blocked = int(scripts.size());
        return result;
    }
    // symlink_status sees a dangling link as existing, so the link is left alone. This file is not
    // part of either count.
    if (const fs::path init = to / "__init__.py"; !fs::exists(fs::symlink_status(init, ec)))
        tv::os::replaceFile(init, "");
    for (const fs::path& script : scripts) {
        const fs::path target = to / script.filename();
        const fs::file_status status = fs::symlink_status(target, ec);
        if (fs::exists(status)) {
            // A link or folder at the name is given 0 without being opened, which puts it with the
            // user's own files.
            const int installed = fs::is_regular_file(status) ? scriptVersion(target) : 0;
            if (installed == 0) {
                ++result.blocked; // the user's own file or a link
                continue;
            }
            // Installed 3 against a shipped 3 or 2 is kept and counted nowhere; a shipped 4 goes
            // on to replace it.
            if (installed >= scriptVersion(script))
                continue;
        }
        const std::optional<std::string> bytes = tv::os::readWholeFile(script);
        if (bytes && tv::os::replaceFile(target, *bytes))
            ++result.written;
        else
            ++result.blocked;
    }
    return result;
}

} // namespace tv::speech
