/*
 * Binds the engine's three entry points and forwards calls to them through one static table.
 * LoadEngine has to succeed first; until then the forwarders do nothing.
 */
#include "main/Engine.h"

#include "platform/os/Module.h"

namespace tv::main {

namespace {

struct Entries {
    PVQS_BeginFn begin = nullptr;
    PVQS_EndFn end = nullptr;
    PVQS_EventFn event = nullptr;
};

Entries& entries()
{
    static Entries e;
    return e;
}

} // namespace

bool LoadEngine()
{
    Entries& e = entries();
    // The table is kept only when complete, so event alone shows that all three are set.
    if (e.event)
        return true;
    void* module = tv::os::loadModule("PVQS");
    if (!module)
        return false;
    e.begin = reinterpret_cast<PVQS_BeginFn>(tv::os::moduleSymbol(module, "PVQS_Begin"));
    e.end = reinterpret_cast<PVQS_EndFn>(tv::os::moduleSymbol(module, "PVQS_End"));
    e.event = reinterpret_cast<PVQS_EventFn>(tv::os::moduleSymbol(module, "PVQS_Event"));
    // A partial table is cleared, so no forwarder reaches an engine that lacks an entry point.
    if (!e.begin || !e.end || !e.event) {
        e = {};
        return false;
    }
    return true;
}

int EngineBegin() { return entries().begin ? entries().begin() : 0; }

void EngineEnd()
{
    if (entries().end)
        entries().end();
}

intptr_t Pvqs(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3)
{
    return entries().event ? entries().event(handle, code, p1, p2, p3) : 0;
}

} // namespace tv::main
