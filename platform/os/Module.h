#pragma once
// The system's modules (PVQS, TvMlList …): NAME.so files of the product folder, loaded by absolute
// path only.

#include <filesystem>
#include <string_view>

namespace tv::os {

// The file of a module named in any letter case, with or without ".dll" and with or without a
// folder part ("PVQS.DLL", "pvqs", "C:\x\TvMlWrit.dll"): <product folder>/<canonical name>.so.
// Empty for a name that is not one of the system's modules.
std::filesystem::path modulePath(std::string_view name);

// dlopen of modulePath(name) (RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); null when it cannot be loaded.
void* loadModule(std::string_view name);
// The module when it is already loaded in the process, else null; loads nothing.
void* loadedModule(std::string_view name);
// An exported symbol of a loaded module, null when missing.
void* moduleSymbol(void* module, const char* symbol);
// Drops one load of the module (its code stays mapped).
void unloadModule(void* module);

} // namespace tv::os
