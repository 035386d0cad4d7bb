#pragma once
// One open registry key: the handle, its values read and written. The wrappers of the program and the
// engine hold their key through it.

#include "platform/registry/Registry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::reg {

class Key {
public:
    Key() = default;
    ~Key() { close(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool isOpen() const { return m_key != nullptr; }
    HKEY handle() const { return m_key; }

    // Both close a key held before.
    LSTATUS open(HKEY root, const char* subKey, REGSAM access);
    LSTATUS create(HKEY root, const char* subKey, REGSAM access, DWORD* disposition = nullptr);
    // ERROR_SUCCESS when no key is held.
    LSTATUS close();

    // A value of at most 4 bytes, zero-extended; size (may be null) receives its length.
    LSTATUS readDword(const char* name, std::uint32_t& value, DWORD* size = nullptr) const;
    // The value's bytes, none when it cannot be read; type (may be null) receives its type.
    std::optional<std::string> readBytes(const char* name, DWORD* type = nullptr) const;
    // The failures without a key give ERROR_INVALID_HANDLE.
    LSTATUS write(const char* name, DWORD type, const void* data, DWORD size) const;
    LSTATUS deleteValue(const char* name) const;

private:
    HKEY m_key = nullptr;
};

} // namespace tv::reg
