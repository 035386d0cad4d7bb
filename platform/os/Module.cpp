/*
 * Turns module names into shared object paths in the product folder, and opens, finds and releases
 * those objects through dlopen. A name has to match a fixed table, so a caller's own string never
 * becomes the path that is opened.
 */
#include "platform/os/Module.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"

#include <string>

#include <dlfcn.h>

namespace tv::os {

namespace fs = std::filesystem;

namespace {

const char* const kModules[] = {"PVQS",     "TvMlList", "TvMlWrit", "TvAdList", "TvShList",
                                "TVIMECTL", "QrwInst",  "vxspusr",  "zoruusr",  "TVCONVAD"};

} // namespace

fs::path modulePath(std::string_view name)
{
    if (const size_t sep = name.find_last_of("/\\"); sep != std::string_view::npos)
        name.remove_prefix(sep + 1);
    std::string folded = cp::foldAscii(name);
    // The length test leaves a bare ".dll" whole instead of cutting it to an empty name.
    if (folded.size() > 4 && folded.ends_with(".dll"))
        folded.resize(folded.size() - 4);
    for (const char* canonical : kModules)
        if (cp::foldAscii(canonical) == folded)
            return productDir() / (std::string(canonical) + ".so");
    return {};
}

void* loadModule(std::string_view name)
{
    const fs::path path = modulePath(name);
    return path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

void* loadedModule(std::string_view name)
{
    const fs::path path = modulePath(name);
    // RTLD_NOLOAD yields a handle only for a module already in the process, but still counts as
    // one more reference.
    void* module = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (module)
        ::dlclose(module); // like a module handle lookup, this takes no reference of its own
    return module;
}

void* moduleSymbol(void* module, const char* symbol) { return module && symbol ? ::dlsym(module, symbol) : nullptr; }

void unloadModule(void* module)
{
    if (module)
        ::dlclose(module);
}

} // namespace tv::os
