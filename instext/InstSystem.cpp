#include "instext/InstSystem.h"

#include "instext/TextCopy.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"

#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace tv::inst {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The nearest existing folder of a path (the path itself when it exists).
fs::path nearestExisting(fs::path path)
{
    std::error_code ec;
    while (!path.empty() && !fs::exists(path, ec)) {
        if (path == path.parent_path())
            break;
        path = path.parent_path();
    }
    return path;
}

bool deviceIsRemovable(dev_t dev)
{
    const fs::path node = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::error_code ec;
    const fs::path real = fs::canonical(node, ec);
    if (ec)
        return false;
    for (const fs::path& dir : {real, real.parent_path()}) {
        const auto flag = os::readWholeFile(dir / "removable");
        if (flag && !flag->empty())
            return flag->front() == '1';
    }
    return false;
}

// Unescapes the octal escapes of /proc/self/mounts ("\040" for a blank).
std::string unescapeMount(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() + 0 && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The program of an Exec value: its first argument, unquoted.
std::string execProgram(std::string_view exec)
{
    std::string program;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && quoted && i + 1 < exec.size()) {
            program += exec[++i];
        } else if (c == ' ' && !quoted) {
            if (!program.empty())
                break;
        } else {
            program += c;
        }
    }
    return program;
}

} // namespace

void dirBackSkip(char* path)
{
    if (!path)
        return;
    size_t length = std::strlen(path);
    // Separator positions, found character by character.
    auto lastSeparator = [&](size_t end) -> std::ptrdiff_t {
        std::ptrdiff_t last = -1;
        for (size_t i = 0; i < end; ++i) {
            if (cp::isLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < end)
                ++i;
            else if (isSeparator(path[i]))
                last = static_cast<std::ptrdiff_t>(i);
        }
        return last;
    };
    const std::ptrdiff_t trailing = lastSeparator(length);
    if (trailing >= 0 && static_cast<size_t>(trailing) == length - 1)
        path[--length] = '\0';
    const std::ptrdiff_t cut = lastSeparator(length);
    if (cut >= 0)
        path[cut] = '\0';
}

int readInstTxt(const fs::path& file, char* out)
{
    std::ifstream in(file, std::ios::binary);
    if (!in || !out)
        return 0;
    char head[kPathBuffer] = {};
    in.read(head, sizeof head);
    std::string_view line(head, static_cast<size_t>(in.gcount()));
    line = line.substr(0, std::min(line.find('\r'), line.find('\n')));
    line = line.substr(0, line.find('\0'));
    const bool driveForm = line.size() >= 2 && std::isalpha(static_cast<unsigned char>(line[0])) && line[1] == ':' &&
                           (line.size() == 2 || line[2] == '\\');
    const bool absolute = !line.empty() && line.front() == '/';
    if ((!driveForm && !absolute) || line.size() > static_cast<size_t>(kPathBuffer - 1))
        return 0;
    copyText(line, out, kPathBuffer);
    return 2;
}

int findSetupMedium(const std::vector<fs::path>& roots, char* out)
{
    std::error_code ec;
    for (const fs::path& root : roots) {
        // A setup program on a medium is not run: files from outside are never executed unasked.
        const fs::path inst = root / "INST.TXT";
        if (fs::is_regular_file(inst, ec))
            return readInstTxt(inst, out);
    }
    return 0;
}

std::vector<fs::path> removableMediaRoots()
{
    std::vector<fs::path> roots;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point;
        fields >> device >> point;
        point = unescapeMount(point);
        if (!device.starts_with("/dev/"))
            continue;
        struct stat st {};
        const bool removable =
            (::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && deviceIsRemovable(st.st_rdev));
        if (removable || point.starts_with("/media/") || point.starts_with("/run/media/"))
            roots.emplace_back(point);
    }
    return roots;
}

bool onRemovableMedia(const fs::path& path)
{
    struct stat target {};
    if (::stat(nearestExisting(path).c_str(), &target) != 0)
        return false;
    for (const fs::path& root : removableMediaRoots()) {
        struct stat st {};
        if (::stat(root.c_str(), &st) == 0 && st.st_dev == target.st_dev)
            return true;
    }
    return false;
}

int documentFolder(char* out)
{
    const fs::path dir = os::documentsDir();
    std::error_code ec;
    if (!out || dir.empty() || !fs::is_directory(dir, ec))
        return -1;
    const std::string text = os::fromFsPath(dir);
    if (text.size() > static_cast<size_t>(kPathBuffer - 1))
        return -1;
    copyText(text, out, kPathBuffer);
    return 0;
}

fs::path desktopFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return dir.isEmpty() ? fs::path() : fs::path(dir.toStdString());
}

int writeDesktopLauncher(int kind, const char* target, const char* linkName, const fs::path& folder)
{
    if ((kind != 1 && kind != 2) || !target || !*target || !linkName)
        return 1;
    // Only the link's base name: the launcher stays inside the desktop folder.
    std::string_view name(linkName);
    for (size_t i = 0; i < name.size(); ++i) {
        if (cp::isLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size())
            ++i;
        else if (isSeparator(name[i]))
            name.remove_prefix(i + 1), i = static_cast<size_t>(-1);
    }
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    std::error_code ec;
    if (name.empty() || name == "." || name == ".." || folder.empty() || !fs::is_directory(folder, ec))
        return 1;
    const std::string title = cp::toUtf8(name);
    const std::string program = os::toFsPath(target).string();
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=" + title + "\nExec=" + desktopExecArg(program) + "\nTerminal=false\n";
    const fs::path file = folder / (title + ".desktop");
    return os::replaceFile(file, entry, 0755) ? 0 : 1;
}

bool programRunning(std::string_view name)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return std::isdigit(c); }))
            continue;
        const auto cmdline = os::readWholeFile(entry.path() / "cmdline");
        if (!cmdline || cmdline->empty())
            continue;
        const std::string argv0 = cmdline->substr(0, cmdline->find('\0'));
        if (fs::path(argv0).filename() == name)
            return true;
    }
    return false;
}

int speechServerRunCheck() { return programRunning("speech-dispatcher") ? 1 : 0; }

int screenReaderRunCheck() { return programRunning("orca") ? 1 : 0; }

int removeAutostartEntries(const fs::path& folder, std::string_view program)
{
    std::string wanted = lower(program);
    if (wanted.ends_with(".exe"))
        wanted.resize(wanted.size() - 4);
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".desktop")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        bool ours = false;
        while (std::getline(in, line)) {
            if (!line.starts_with("Exec="))
                continue;
            std::string name = lower(fs::path(execProgram(std::string_view(line).substr(5))).filename().string());
            if (name.ends_with(".exe"))
                name.resize(name.size() - 4);
            ours = name == wanted;
            break;
        }
        if (ours && fs::remove(entry.path(), ec))
            ++removed;
    }
    return removed;
}

} // namespace tv::inst
