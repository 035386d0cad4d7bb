/*
 * Wraps the registry calls around one owned handle, so a caller reads and writes values without
 * handling the key itself. Opening or creating first closes the key held before, and a failure
 * leaves the object empty, not on its old key. Reads and writes on an empty object return an error
 * or no value and never reach the registry.
 */
#include "platform/registry/RegistryKey.h"

namespace tv::reg {

LSTATUS Key::open(HKEY root, const char* subKey, REGSAM access)
{
    close();
    HKEY key = nullptr;
    const LSTATUS rc = RegOpenKeyEx(root, subKey, 0, access, &key);
    if (rc == ERROR_SUCCESS)
        m_key = key;
    return rc;
}

LSTATUS Key::create(HKEY root, const char* subKey, REGSAM access, DWORD* disposition)
{
    close();
    HKEY key = nullptr;
    const LSTATUS rc = RegCreateKeyEx(root, subKey, access, &key, disposition);
    if (rc == ERROR_SUCCESS)
        m_key = key;
    return rc;
}

LSTATUS Key::close()
{
    if (!m_key)
        return ERROR_SUCCESS;
    const LSTATUS rc = RegCloseKey(m_key);
    m_key = nullptr;
    return rc;
}

LSTATUS Key::readDword(const char* name, std::uint32_t& value, DWORD* size) const
{
    // Cleared first because a value shorter than four bytes fills only part of it.
    value = 0;
    DWORD length = sizeof value;
    const LSTATUS rc = m_key ? RegQueryValueEx(m_key, name, nullptr, &value, &length) : ERROR_INVALID_HANDLE;
    if (size)
        *size = rc == ERROR_SUCCESS ? length : 0;
    return rc;
}

std::optional<std::string> Key::readBytes(const char* name, DWORD* type) const
{
    DWORD length = 0;
    if (!m_key || RegQueryValueEx(m_key, name, nullptr, nullptr, &length) != ERROR_SUCCESS)
        return std::nullopt;
    std::string data(length, '\0');
    // The second call passes the size from the first, so a value that grew in between gives
    // ERROR_MORE_DATA and no result.
    if (RegQueryValueEx(m_key, name, type, data.data(), &length) != ERROR_SUCCESS)
        return std::nullopt;
    // The value may have shrunk since it was measured.
    data.resize(length);
    return data;
}

LSTATUS Key::write(const char* name, DWORD type, const void* data, DWORD size) const
{
    return m_key ? RegSetValueEx(m_key, name, type, data, size) : ERROR_INVALID_HANDLE;
}

LSTATUS Key::deleteValue(const char* name) const { return m_key ? RegDeleteValue(m_key, name) : ERROR_INVALID_HANDLE; }

} // namespace tv::reg
