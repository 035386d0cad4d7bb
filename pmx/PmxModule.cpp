/*
 * Keeps one module's state in a single object: resources and accelerator tables by identifier,
 * live frames, a start flag and the last show command. The entry point bodies further down work on
 * a frame from creation to closing and turn exceptions into a null or zero result, or swallow
 * them. A frame is made by exportNew, given its infos, given a window by exportCreate, and closed
 * by exportDelete. While it lives, preTranslate and idle serve the message loop.
 */
#include "pmx/PmxModule.h"

#include "platform/os/Folders.h"
#include "platform/ui/Idle.h"
#include "pmx/PmxFrame.h"
#include "shared/SpeechApi.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <map>

#include <dlfcn.h>

namespace tv::pmx {

namespace {

struct ModuleState {
    std::map<unsigned, PmxResource> resources;
    std::map<unsigned, ui::HACCEL> accels;
    std::vector<CPmxFrame*> frames;
    bool started = false;
    int showCommand = 1;

    // Gives the speech binding back when the process or module ends, and only if startLibrary got
    // as far as setting the flag.
    ~ModuleState()
    {
        if (started)
            FreeSpeechApi();
    }
};

ModuleState& state()
{
    // Built at the first call, so a registration made from another file's static initialiser finds
    // the maps ready whatever the initialisation order.
    static ModuleState s;
    return s;
}

// An address inside this module, for dladdr.
void anchor() {}

} // namespace

void registerResource(unsigned id, PmxResource resource) { state().resources.try_emplace(id, std::move(resource)); }

const PmxResource* findResource(unsigned id)
{
    const auto& r = state().resources;
    const auto it = r.find(id);
    // The pointer stays good after later registrations, because a std::map does not move its nodes
    // and nothing here erases one.
    return it == r.end() ? nullptr : &it->second;
}

ui::HACCEL accelTable(unsigned id)
{
    auto& accels = state().accels;
    if (const auto it = accels.find(id); it != accels.end())
        return it->second;
    // A missing table is not remembered, so an identifier registered after a failed lookup is
    // found by the next call.
    const PmxResource* res = findResource(id);
    if (!res || res->accel.empty())
        return nullptr;
    return accels[id] = ui::CreateAcceleratorTable(res->accel);
}

int seedMissingDataFiles()
{
    return os::seedDataFiles({"PmxCont.ini", "MlAddres.mdb", "MlAddres.tpl", "MlSyomei.ini"});
}

void startLibrary()
{
    ModuleState& s = state();
    if (s.started)
        return;
    // Set before the work, so a call that comes back in during loading returns at once.
    s.started = true;
    LoadSpeechApi();
    seedMissingDataFiles();
}

void* moduleHandle()
{
    static void* const handle = [] {
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<void*>(&anchor), &info) || !info.dli_fname)
            return static_cast<void*>(nullptr);
        // RTLD_NOLOAD yields a handle only if the file is already loaded; the dlclose below
        // balances the count that dlopen raised.
        void* h = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (h)
            ::dlclose(h); // identity only: no reference of our own
        void* self = ::dlopen(nullptr, RTLD_NOW);
        if (self)
            ::dlclose(self);
        return h == self ? static_cast<void*>(nullptr) : h; // a program has no module handle
    }();
    return handle;
}

const std::string& moduleName()
{
    static const std::string name = [] {
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<void*>(&anchor), &info) || !info.dli_fname)
            return std::string();
        return std::filesystem::path(info.dli_fname).stem().string();
    }();
    return name;
}

int showCommand() { return state().showCommand; }
void setShowCommand(int command) { state().showCommand = command; }

void addFrame(CPmxFrame* frame) { state().frames.push_back(frame); }

void removeFrame(CPmxFrame* frame)
{
    auto& f = state().frames;
    f.erase(std::remove(f.begin(), f.end(), frame), f.end());
}

// Returns a copy, so a caller's loop is not upset when frames are added or removed meanwhile. The
// copied pointers do not keep their frames alive.
std::vector<CPmxFrame*> frames() { return state().frames; }

bool preTranslate(ui::MSG& msg)
{
    // Each window on the way up translates for itself (its accelerators, its dialog keys); a frame
    // of another module nested here runs its own module's code through its virtual operations.
    return ui::WalkPreTranslateTree(msg);
}

bool idle(long count)
{
    // Commands are updated only on the pass with count 0, and only for visible frames that have a
    // window.
    if (count == 0)
        for (CPmxFrame* frame : frames())
            if (frame->HasWindow() && frame->isVisible())
                frame->OnUpdateCmdUI();
    return false;
}

CPmxFrame* exportNew(FrameFactory make, int mode) noexcept
{
    try {
        startLibrary();
        CPmxFrame* control = make();
        control->SetMode(mode);
        return control;
    } catch (...) {
        return nullptr;
    }
}

int exportDelete(CPmxFrame* control) noexcept
{
    try {
        // A second call while the control is already closing does nothing.
        if (!control || control->IsClosing())
            return 0;
        if (!control->HasWindow()) {
            delete control; // never created: nothing to close
            return 0;
        }
        return control->IsFrameMode() ? control->DestroyAsFrame() : control->DestroyAsView();
    } catch (...) {
        return 0;
    }
}

void exportSetParentInfo(CPmxFrame* control, const PmxParentInfo* info) noexcept
{
    try {
        if (control && info)
            control->SetParentInfo(info);
    } catch (...) {}
}

void exportSetContInfo(CPmxFrame* control, const PmxContInfo* info) noexcept
{
    try {
        if (control && info)
            control->SetContInfo(info);
    } catch (...) {}
}

void exportSetContOption(CPmxFrame* control, const PmxContOption* option) noexcept
{
    try {
        if (control && option)
            control->SetContOption(option);
    } catch (...) {}
}

BOOL exportCreate(CPmxFrame* control, QWidget* parent, DWORD32 style) noexcept
{
    if (!control)
        return 0;
    BOOL ok = 0;
    try {
        ok = control->IsFrameMode() ? control->CreateAsFrame(parent, style) : control->CreateAsView(parent, style);
    } catch (...) {
        ok = 0;
    }
    // A zero result and an exception both end here with the control deleted, so the caller's
    // pointer is dead after a 0. The delete has its own try because an exception leaving a
    // noexcept function ends the process.
    if (!ok) {
        try {
            delete control; // the caller forgets a control whose window could not be made
        } catch (...) {}
    }
    return ok;
}

BOOL exportCreateEx(CPmxFrame* control, QWidget* parent, DWORD32 style, const PmxParentInfo* parentInfo,
                    const PmxContInfo* contInfo) noexcept
{
    // Both infos are set before the window is made, so they are in place during creation. A null
    // info is skipped, and a null control passes through to a result of 0.
    exportSetParentInfo(control, parentInfo);
    exportSetContInfo(control, contInfo);
    return exportCreate(control, parent, style);
}

BOOL exportPreTrans(ui::MSG* msg) noexcept
{
    try {
        return msg && preTranslate(*msg);
    } catch (...) {
        return 0;
    }
}

BOOL exportIdle(long count) noexcept
{
    try {
        return idle(count);
    } catch (...) {
        return 0;
    }
}

} // namespace tv::pmx
