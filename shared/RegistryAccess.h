#pragma once
// Named values of one registry key, opened on first use.

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryKey.h"

#include <cstdint>
#include <string>

using tv::reg::DWORD;
using tv::reg::HKEY;
using tv::reg::HKEY_CURRENT_USER;
using tv::reg::HKEY_LOCAL_MACHINE;
using tv::reg::KEY_ALL_ACCESS;
using tv::reg::KEY_READ;
using tv::reg::REG_BINARY;
using tv::reg::REG_DWORD;
using tv::reg::REG_MULTI_SZ;
using tv::reg::REG_SZ;
using tv::reg::REGSAM;

class CRegistryAccess {
public:
    CRegistryAccess() = default;
    ~CRegistryAccess();
    CRegistryAccess(const CRegistryAccess&) = delete;
    CRegistryAccess& operator=(const CRegistryAccess&) = delete;

    // Read-only under HKEY_LOCAL_MACHINE, full access under any other root.
    void SetKey(HKEY root, const char* path);
    void SetKey(HKEY root, const char* path, REGSAM access);
    void Close();

    // Open for reading / open or create for writing; both leave an open key as it is.
    int Open();
    int Create();

    int GetInt(const char* name, int def);
    int GetBool(const char* name, int def);
    std::string& GetString(const char* name, std::string& out, const char* def = nullptr);
    DWORD GetValueSize(const char* name);
    // Raw data of any type; type (may be null) receives the value's type. 0 on any failure.
    DWORD GetBinary(const char* name, DWORD* type, void* buffer, DWORD size);

    bool WriteInt(const char* name, int value);
    bool WriteValue(const char* name, DWORD type, const void* data, DWORD size);
    bool DeleteValue(const char* name);

private:
    bool ReadDword(const char* name, std::uint32_t& value);

    HKEY m_root = nullptr;
    tv::reg::Key m_key;
    std::string m_path;
    REGSAM m_access = 0;
};
