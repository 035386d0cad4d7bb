#pragma once
// Typed access to one registry key below a root key (the engine's start reads its folders with it).

#include "engine/core/ProfileFile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryKey.h"

#include <string>

class CRegValueReader {
public:
    explicit CRegValueReader(tv::reg::HKEY root);
    ~CRegValueReader();
    CRegValueReader(const CRegValueReader&) = delete;
    CRegValueReader& operator=(const CRegValueReader&) = delete;

    // The opened key or null. error (may be null) receives the system's result, or
    // kValueKeyAlreadyOpen when this object already holds a key. Under HKEY_LOCAL_MACHINE the key is
    // opened for reading whatever access asks.
    tv::reg::HKEY Open(const char* subKey, long* error, tv::reg::REGSAM access);
    // Opens or creates the key; result (may be null) receives the error code on failure, else the
    // disposition (1 created, 2 opened existing).
    tv::reg::HKEY Create(const char* subKey, long* result, tv::reg::REGSAM access);
    // kValueNothingToWorkOn when no key is open, else the system's result; the key is forgotten.
    long Close();

    // Bytes stored, 0 when no key is open or the query fails. Kind 1 stores the low size bytes of the
    // 4-byte value; kinds 2 and 3 read up to size bytes (kind 2 adds a NUL when the value has none
    // and there is room).
    int ReadValue(const char* name, void* buffer, int size, int kind);
    // The string is emptied, then set from the value when something was read.
    int ReadString(const char* name, std::string& out, int maxBytes);
    // Into a buffer of size bytes; the buffer is left unchanged when nothing was read.
    int ReadString(const char* name, char* buffer, int size);

    // The system's result, 0 when no key is open. Kind 1 REG_DWORD (1- and 2-byte integers unsigned),
    // kind 2 REG_SZ with its NUL, kind 3 REG_BINARY.
    long WriteValue(const char* name, const void* data, int size, int kind);
    long WriteString(const char* name, const std::string& text);

private:
    tv::reg::HKEY m_root;
    tv::reg::Key m_key;
};
