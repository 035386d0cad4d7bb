#pragma once
// What one plug-in module keeps for itself: its start at first use, its identity, its resources
// (menus, accelerators, tool bars, command texts, titles), its control frames, its message
// pre-translation and idle pass, and the bodies of its nine entry points. The framework is linked
// into each module with hidden symbols, so all of this exists once per module.

#include "pmx/PmxTypes.h"

#include <string>
#include <vector>

class CPmxFrame;

namespace tv::pmx {

// A control's resources under one resource identifier. Command texts are "status text\ntooltip"
// (code page 932), by command id.
struct PmxResource {
    std::vector<ui::MenuItem> menu;
    std::vector<ui::ACCEL> accel;
    std::vector<ui::UINT> toolbar; // command ids, 0 a separator
    ui::PromptTable strings;
    std::string title;
};

// Registers the resources of an identifier; the first registration of an identifier holds.
void registerResource(unsigned id, PmxResource resource);
// Null when the identifier has none.
const PmxResource* findResource(unsigned id);
// The accelerator table of the identifier, made once and kept for the process; null when none.
ui::HACCEL accelTable(unsigned id);

// The module's start: the speech binding is loaded and the missing data files are seeded. Runs once,
// at the first entry point call or frame construction (never in a static constructor).
void startLibrary();
// Copies PmxCont.ini, MlAddres.mdb, MlAddres.tpl and MlSyomei.ini from the product folder into the
// data folder where they are missing there, never overwriting; missing sources are skipped. An
// empty or missing DataPath means the default data folder, never the current folder.
int seedMissingDataFiles();

// The module's own handle (as dlopen gives it), null when the code runs in a program.
void* moduleHandle();
// The module's file name without extension ("TvMlList"); the program's name in a program.
const std::string& moduleName();

// The window show command that the last placement restore chose (1 normal, 3 maximised).
int showCommand();
void setShowCommand(int command);

// The control frames of this module that exist.
void addFrame(CPmxFrame* frame);
void removeFrame(CPmxFrame* frame);
std::vector<CPmxFrame*> frames();

// The module's pre-translation and idle pass (the bodies of PreTransMessage and IdlePmx).
bool preTranslate(ui::MSG& msg);
bool idle(long count);

// Bodies of the entry points; each catches every exception.
using FrameFactory = CPmxFrame* (*)();
CPmxFrame* exportNew(FrameFactory make, int mode) noexcept;
int exportDelete(CPmxFrame* control) noexcept;
void exportSetParentInfo(CPmxFrame* control, const PmxParentInfo* info) noexcept;
void exportSetContInfo(CPmxFrame* control, const PmxContInfo* info) noexcept;
void exportSetContOption(CPmxFrame* control, const PmxContOption* option) noexcept;
BOOL exportCreate(CPmxFrame* control, QWidget* parent, DWORD32 style) noexcept;
BOOL exportCreateEx(CPmxFrame* control, QWidget* parent, DWORD32 style, const PmxParentInfo* parentInfo,
                    const PmxContInfo* contInfo) noexcept;
BOOL exportPreTrans(ui::MSG* msg) noexcept;
BOOL exportIdle(long count) noexcept;

} // namespace tv::pmx

#define TAVREL_PMX_EXPORT extern "C" __attribute__((visibility("default")))

// The seven entry points through which a host makes, creates and closes a control of FrameClass.
// CreatePmxWindow[Ex] frees the control itself when its window cannot be made, so the host calls
// delPmxCtrl only for a control whose window was created.
#define TAVREL_PMX_CONTROL_EXPORTS(FrameClass)                                                                         \
    TAVREL_PMX_EXPORT CPmxFrame* newPmxCtrl(int mode)                                                                  \
    {                                                                                                                  \
        return tv::pmx::exportNew([]() -> CPmxFrame* { return new FrameClass; }, mode);                                \
    }                                                                                                                  \
    TAVREL_PMX_EXPORT int delPmxCtrl(CPmxFrame* control) { return tv::pmx::exportDelete(control); }                    \
    TAVREL_PMX_EXPORT void SetPmxParentInfo(CPmxFrame* control, const PmxParentInfo* info)                             \
    {                                                                                                                  \
        tv::pmx::exportSetParentInfo(control, info);                                                                   \
    }                                                                                                                  \
    TAVREL_PMX_EXPORT void SetPmxContInfo(CPmxFrame* control, const PmxContInfo* info)                                 \
    {                                                                                                                  \
        tv::pmx::exportSetContInfo(control, info);                                                                     \
    }                                                                                                                  \
    TAVREL_PMX_EXPORT void SetPmxContOption(CPmxFrame* control, const PmxContOption* option)                           \
    {                                                                                                                  \
        tv::pmx::exportSetContOption(control, option);                                                                 \
    }                                                                                                                  \
    TAVREL_PMX_EXPORT BOOL CreatePmxWindow(CPmxFrame* control, QWidget* parent, DWORD32 style)                         \
    {                                                                                                                  \
        return tv::pmx::exportCreate(control, parent, style);                                                          \
    }                                                                                                                  \
    TAVREL_PMX_EXPORT BOOL CreatePmxWindowEx(CPmxFrame* control, QWidget* parent, DWORD32 style,                       \
                                             const PmxParentInfo* parentInfo, const PmxContInfo* contInfo)             \
    {                                                                                                                  \
        return tv::pmx::exportCreateEx(control, parent, style, parentInfo, contInfo);                                  \
    }

// The two entry points the host's message loop calls while the module is the active one.
#define TAVREL_PMX_LOOP_EXPORTS()                                                                                      \
    TAVREL_PMX_EXPORT BOOL PreTransMessage(tv::ui::MSG* msg) { return tv::pmx::exportPreTrans(msg); }                  \
    TAVREL_PMX_EXPORT BOOL IdlePmx(long count) { return tv::pmx::exportIdle(count); }

// All nine entry points of a plug-in module whose control class is FrameClass. The module's CMake
// target lists them: TAVREL_PMX_EXPORT_NAMES.
#define TAVREL_PMX_EXPORTS(FrameClass)                                                                                 \
    TAVREL_PMX_CONTROL_EXPORTS(FrameClass)                                                                             \
    TAVREL_PMX_LOOP_EXPORTS()
