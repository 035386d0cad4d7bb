#pragma once
// The registry, shaped like the Win32 calls its callers were written against.
//
// HKEY_CURRENT_USER is a text store under $XDG_CONFIG_HOME/QRW/ that several processes share: every
// write is a locked read-modify-write with an atomic replace. HKEY_LOCAL_MACHINE is read-only: the
// file "hklm.reg" of the product folder plus the values ProductDir, ProductFile and Manual of
// kProductDirectoriesKey, derived from where the product is installed. Key and value names
// are code page 932 and compare case-insensitively (ASCII letters).

#include <cstdint>
#include <filesystem>
#include <string>

namespace tv::reg {

using DWORD = std::uint32_t;
using REGSAM = std::uint32_t;
using LSTATUS = long;
using HKEY = struct KeyObject*;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_WRITE_FAULT = 29;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;

// The keys of the product under HKEY_CURRENT_USER (settings) and HKEY_LOCAL_MACHINE (directories),
// and the keys the products of the family share.
inline constexpr char kProductKey[] = "Software\\QRW\\TavRel";
inline constexpr char kProductSettingsKey[] = "Software\\QRW\\TavRel\\Settings";
inline constexpr char kProductDirectoriesKey[] = "Software\\QRW\\TavRel\\Directories";
inline constexpr char kGlobalSettingsKey[] = "Software\\QRW\\System Global\\Settings";
inline constexpr char kGlobalDefaultKey[] = "Software\\QRW\\System Global\\Default";
inline constexpr char kGlobalDirectoriesKey[] = "Software\\QRW\\System Global\\Directories";

// Opens an existing key below root (subKey may be null or empty: the root itself). Keys under
// HKEY_LOCAL_MACHINE open read-only whatever sam asks.
LSTATUS RegOpenKeyEx(HKEY root, const char* subKey, DWORD options, REGSAM sam, HKEY* result);
// Opens a key, creating it and its missing parents first. disposition (may be null) receives
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Under HKEY_LOCAL_MACHINE an existing key opens
// read-only and a missing one gives ERROR_ACCESS_DENIED.
LSTATUS RegCreateKeyEx(HKEY root, const char* subKey, REGSAM sam, HKEY* result, DWORD* disposition = nullptr);
LSTATUS RegCloseKey(HKEY key);

// Win32 semantics: name null or "" is the default value; data null asks only for type and size;
// a buffer that is too small gives ERROR_MORE_DATA with *size set to the value's size.
LSTATUS RegQueryValueEx(HKEY key, const char* name, DWORD* type, void* data, DWORD* size);
LSTATUS RegSetValueEx(HKEY key, const char* name, DWORD type, const void* data, DWORD size);
LSTATUS RegDeleteValue(HKEY key, const char* name);
// Deletes subKey with all its values and subkeys; with subKey null, the values and subkeys of key.
LSTATUS RegDeleteTree(HKEY key, const char* subKey);

// The index-th value or subkey name in a stable order; ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type = nullptr, std::string* data = nullptr);
LSTATUS RegEnumKey(HKEY key, DWORD index, std::string* name);

// The HKEY_CURRENT_USER store file and the shipped HKEY_LOCAL_MACHINE file.
std::filesystem::path userStorePath();
std::filesystem::path machineStorePath();

} // namespace tv::reg
