/*
 * Looks one registry value up under two keys per root and takes the first usable one; the roots
 * are chained by short-circuit, so a user's 0 hides a machine's 1.
 */
#include "shared/WindowOperation.h"

using namespace tv::reg;

bool ReadWindowOperation(HKEY root, uint32_t* value)
{
    for (const char* path : {tv::reg::kGlobalSettingsKey, tv::reg::kGlobalDefaultKey}) {
        HKEY key = nullptr;
        if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        DWORD data = 0, size = sizeof data;
        const LSTATUS status = RegQueryValueEx(key, "WindowOperation", nullptr, &data, &size);
        RegCloseKey(key);
        // A value of another size counts as absent.
        if (status == ERROR_SUCCESS && size == sizeof data) {
            *value = data;
            return true;
        }
    }
    return false;
}

bool IsWindowOperationOn()
{
    uint32_t value = 0;
    return (ReadWindowOperation(HKEY_CURRENT_USER, &value) || ReadWindowOperation(HKEY_LOCAL_MACHINE, &value)) &&
           value == 1;
}
