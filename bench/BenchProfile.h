#pragma once
// A benchmark's own profile: settings, data and runtime folders under one base folder, so a run
// never reads or writes the user's.

#include <cstdlib>
#include <filesystem>

// The folder name inside the folder given, or inside /dev/shm (else /var/tmp) without one; emptied.
inline std::filesystem::path freshBenchFolder(const char* given, const char* name)
{
    namespace fs = std::filesystem;
    fs::path base = given != nullptr ? given : (fs::exists("/dev/shm") ? "/dev/shm" : "/var/tmp");
    base /= name;
    fs::remove_all(base);
    return base;
}

// Makes base/config, base/data and base/runtime (the runtime folder private to the user) and points
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR at them.
inline void useBenchProfile(const std::filesystem::path& base)
{
    namespace fs = std::filesystem;
    for (const char* sub : {"config", "data", "runtime"})
        fs::create_directories(base / sub);
    fs::permissions(base / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
}
