/*
 * Links the host to plug-in modules through their exported functions. openControl checks the
 * needed exports before it has the module make a control and then its window; closeControl must be
 * given the same module, since that one frees the control. The pointer g_active is shared by
 * setActiveModule and the two message loop hooks, which read it afresh on every call, so switching
 * modules needs no new hook.
 */
#include "pmx/PmxHost.h"

#include "platform/os/Module.h"
#include "platform/ui/Idle.h"

namespace tv::pmx {

namespace {

void* g_active = nullptr;

template <typename F>
F entry(void* module, const char* name)
{
    // Nothing checks this cast: F has to match the real signature of the export called name.
    return reinterpret_cast<F>(os::moduleSymbol(module, name));
}

bool preTranslateThroughActive(ui::MSG& msg)
{
    if (const auto f = entry<PFN_PreTransMessage>(g_active, "PreTransMessage"))
        return f(&msg) != 0;
    return ui::WalkPreTranslateTree(msg);
}

bool idleThroughActive(long count)
{
    if (const auto f = entry<PFN_IdlePmx>(g_active, "IdlePmx"))
        return f(count) != 0;
    return ui::DefaultOnIdle(count);
}

} // namespace

PmxEntryPoints lookUpEntryPoints(void* module)
{
    PmxEntryPoints e;
    e.newPmxCtrl = entry<PFN_newPmxCtrl>(module, "newPmxCtrl");
    e.delPmxCtrl = entry<PFN_delPmxCtrl>(module, "delPmxCtrl");
    e.SetPmxParentInfo = entry<PFN_SetPmxParentInfo>(module, "SetPmxParentInfo");
    e.SetPmxContInfo = entry<PFN_SetPmxContInfo>(module, "SetPmxContInfo");
    e.SetPmxContOption = entry<PFN_SetPmxContOption>(module, "SetPmxContOption");
    e.CreatePmxWindow = entry<PFN_CreatePmxWindow>(module, "CreatePmxWindow");
    e.CreatePmxWindowEx = entry<PFN_CreatePmxWindowEx>(module, "CreatePmxWindowEx");
    e.PreTransMessage = entry<PFN_PreTransMessage>(module, "PreTransMessage");
    e.IdlePmx = entry<PFN_IdlePmx>(module, "IdlePmx");
    return e;
}

CPmxFrame* openControl(void* module, int mode, QWidget* parent, DWORD32 style, const PmxParentInfo* parentInfo,
                       const PmxContInfo* contInfo, PmxOpenResult* result)
{
    PmxOpenResult dummy;
    PmxOpenResult& r = result ? *result : dummy;
    const PmxEntryPoints e = lookUpEntryPoints(module);
    if (!e.canMakeControls()) {
        r = PmxOpenResult::MissingModule;
        return nullptr;
    }
    CPmxFrame* control = e.newPmxCtrl(mode);
    if (!control) {
        r = PmxOpenResult::NoControl;
        return nullptr;
    }
    if (!e.CreatePmxWindowEx(control, parent, style, parentInfo, contInfo)) {
        r = PmxOpenResult::NoWindow;
        // No delPmxCtrl here: the module has already freed the control, and a second release would
        // hit freed memory.
        return nullptr;
    }
    r = PmxOpenResult::Opened;
    return control;
}

int closeControl(void* module, CPmxFrame* control)
{
    const auto f = entry<PFN_delPmxCtrl>(module, "delPmxCtrl");
    return f && control ? f(control) : 0;
}

void* activeModule() { return g_active; }

void* setActiveModule(void* module)
{
    // Runs once, at the first call. The hooks stay installed when module is null; the lookups then
    // find nothing and the application's own handling runs.
    static const bool hooked = [] {
        ui::SetPreTranslateHook(preTranslateThroughActive);
        ui::SetIdleHandler(idleThroughActive);
        return true;
    }();
    (void)hooked;
    void* previous = g_active;
    g_active = module;
    return previous;
}

} // namespace tv::pmx
