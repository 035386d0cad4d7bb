#pragma once
// A benchmark's own profile: settings, data and runtime folders under one base folder, so a run
// never reads or writes the user's.

#include <cstdlib>
#include <filesystem>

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
