#pragma once
// The host's side of plug-in modules: entry points looked up by name at each use, making and closing
// a control, and the application's active module whose PreTransMessage and IdlePmx stand in for the
// application's own pre-translation and idle pass.

#include "pmx/PmxTypes.h"

class CPmxFrame;

namespace tv::pmx {

struct PmxEntryPoints {
    PFN_newPmxCtrl newPmxCtrl = nullptr;
    PFN_delPmxCtrl delPmxCtrl = nullptr;
    PFN_SetPmxParentInfo SetPmxParentInfo = nullptr;
    PFN_SetPmxContInfo SetPmxContInfo = nullptr;
    PFN_SetPmxContOption SetPmxContOption = nullptr;
    PFN_CreatePmxWindow CreatePmxWindow = nullptr;
    PFN_CreatePmxWindowEx CreatePmxWindowEx = nullptr;
    PFN_PreTransMessage PreTransMessage = nullptr;
    PFN_IdlePmx IdlePmx = nullptr;

    // A host needs these three; a module without them counts as missing.
    bool canMakeControls() const { return newPmxCtrl && CreatePmxWindowEx && delPmxCtrl; }
};

// The entry points the module exports (each null when missing; all null for a null module).
PmxEntryPoints lookUpEntryPoints(void* module);

enum class PmxOpenResult {
    Opened,
    MissingModule, // no module, or it lacks newPmxCtrl, CreatePmxWindowEx or delPmxCtrl
    NoControl,     // newPmxCtrl gave none
    NoWindow,      // the window could not be made; the module freed the control
};

// newPmxCtrl(mode) and CreatePmxWindowEx. Null unless opened; result (may be null) tells why.
CPmxFrame* openControl(void* module, int mode, QWidget* parent, DWORD32 style, const PmxParentInfo* parentInfo,
                       const PmxContInfo* contInfo, PmxOpenResult* result = nullptr);
// delPmxCtrl of the module for a control whose window exists; 0 when the module lacks it.
int closeControl(void* module, CPmxFrame* control);

// The module whose PreTransMessage and IdlePmx the application's message loop calls; null: the
// application's own handling. A module without one of them gets the application's handling there.
void* activeModule();
// Makes module the active one and returns the one before (WM_PMX_ACTIVEMODULE's answer).
void* setActiveModule(void* module);

} // namespace tv::pmx
