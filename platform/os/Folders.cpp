/*
 * Locates the folders the program works in and copies starter files into the data folder. The
 * product and data folders come from registry values first, and from the installation or the
 * environment otherwise. A data folder found through the environment is written back to the
 * registry, so later calls take the stored path. Seeding ties the two together: it reads from the
 * product folder and places what is missing in the data folder. When no folder can be had the
 * result is an empty path, which callers have to test.
 */
#include "platform/os/Folders.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"
#include "platform/registry/Registry.h"

#include <QStandardPaths>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tv::os {

namespace fs = std::filesystem;
using namespace tv::reg;

namespace {

// A REG_SZ value as text without its terminating NUL; empty when missing.
std::string readString(HKEY root, const char* subKey, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::string text;
    DWORD type = 0, size = 0;
    // Asked without a buffer, the query only reports the size in bytes; the second query fills the
    // text and sets size to what was stored.
    if (RegQueryValueEx(key, name, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        text.resize(size);
        if (RegQueryValueEx(key, name, &type, text.data(), &size) != ERROR_SUCCESS)
            size = 0;
        text.resize(size);
        // The stored size may count the terminating NUL: "abc" kept with its NUL has size 4 and is
        // cut to 3 characters here.
        if (const size_t nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
    }
    RegCloseKey(key);
    return text;
}

bool makeUserFolder(const fs::path& dir)
{
    std::error_code ec;
    // A folder that already exists keeps its permissions; the owner-only mode below is for one
    // created here.
    if (fs::is_directory(dir, ec))
        return true;
    fs::create_directories(dir, ec);
    if (ec)
        return false;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    return true;
}

} // namespace

fs::path productDir()
{
    const std::string dir = readString(HKEY_LOCAL_MACHINE, kProductDirectoriesKey, "ProductDir");
    return dir.empty() ? installDir() : toFsPath(dir);
}

fs::path dataDir()
{
    const std::string stored = readString(HKEY_CURRENT_USER, kProductSettingsKey, "DataPath");
    if (!stored.empty()) {
        const fs::path dir = toFsPath(stored);
        // A stored path that cannot be created ends in an empty result; the environment is not
        // tried in its place.
        return makeUserFolder(dir) ? dir : fs::path();
    }
    fs::path base;
    // A relative XDG_DATA_HOME is ignored. HOME=/home/u then gives /home/u/.local/share.
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/')
        base = d;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = fs::path(h) / ".local" / "share";
    else
        return {};
    const fs::path dir = base / "TavRel";
    if (!makeUserFolder(dir))
        return {};
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kProductSettingsKey, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        const std::string text = fromFsPath(dir);
        RegSetValueEx(key, "DataPath", REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    return dir;
}

fs::path documentsDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return dir.isEmpty() ? fs::path() : fs::path(dir.toStdString());
}

int seedDataFiles(std::initializer_list<std::string_view> names)
{
    const fs::path from = productDir();
    const fs::path to = dataDir();
    if (to.empty())
        return 0;
    int copied = 0;
    for (const std::string_view name : names) {
        const fs::path target = to / toFsPath(name);
        std::error_code ec;
        if (fs::exists(target, ec))
            continue;
        const auto bytes = readWholeFile(from / toFsPath(name));
        if (!bytes)
            continue;
        // Written under a temporary name, then linked to the target name, which fails when the
        // target exists by now: a file is never overwritten and never seen half written.
        const fs::path tmp = fs::path(target).concat(".seed");
        // The default Sync::Now gets the bytes synced before link gives them their final name.
        if (!replaceFile(tmp, *bytes, 0600))
            continue;
        if (::link(tmp.c_str(), target.c_str()) == 0)
            ++copied;
        ::unlink(tmp.c_str());
    }
    return copied;
}

} // namespace tv::os
