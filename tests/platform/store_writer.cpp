// Test helper: writes many values to a shared store from its own process.
//   store_writer reg <prefix> <count>          DWORD values <prefix><i> = i under Software\QRW\Test
//   store_writer ini <prefix> <count> <file>   keys <prefix><i>=i in section Test of file
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace tv::reg;

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    if (std::strcmp(argv[1], "reg") == 0) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\QRW\\Test", KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return 1;
        for (DWORD i = 0; i < static_cast<DWORD>(count); ++i)
            if (RegSetValueEx(key, (prefix + std::to_string(i)).c_str(), REG_DWORD, &i, sizeof i) != ERROR_SUCCESS)
                return 1;
        RegCloseKey(key);
        return 0;
    }
    if (std::strcmp(argv[1], "ini") == 0 && argc == 5) {
        for (int i = 0; i < count; ++i)
            if (!tv::profile::WritePrivateProfileString("Test", (prefix + std::to_string(i)).c_str(),
                                                        std::to_string(i).c_str(), argv[4]))
                return 1;
        return 0;
    }
    return 2;
}
