#pragma once
// The main program's binding to the engine module PVQS of the product folder: loaded once, its entry
// points kept for the process.

#include "engine/api/Pvqs.h"

#include <cstdint>

namespace tv::main {

// Loads PVQS and looks up its entry points; false when the module or an entry point is missing.
bool LoadEngine();
// The engine's entry points; they do nothing (0) while the module is not loaded.
int EngineBegin();
void EngineEnd();
intptr_t Pvqs(intptr_t handle, unsigned code, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0);

} // namespace tv::main
