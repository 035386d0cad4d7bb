#pragma once
// The keyboard-operation setting shared by the maker's programs: WindowOperation (a DWORD) under
// "Software\QRW\System Global\Settings", else "...\Default", of the current user first and of the
// machine only when the user has it under neither key.

#include "platform/registry/Registry.h"

#include <cstdint>

// Reads the setting under one root; true when found.
bool ReadWindowOperation(tv::reg::HKEY root, uint32_t* value);
// True when the setting found is exactly 1.
bool IsWindowOperationOn();
