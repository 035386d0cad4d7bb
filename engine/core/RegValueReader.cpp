/*
 * Reads and writes typed values under one registry key held by the object. Open or Create must
 * come first, and Close before either can take another key. ReadValue and WriteValue check kind
 * and size, and the string methods go through them as text. WriteValue's 0 can mean success or no
 * open key.
 */
#include "engine/core/RegValueReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace tv::reg;

CRegValueReader::CRegValueReader(HKEY root) : m_root(root) {}

CRegValueReader::~CRegValueReader() = default;

HKEY CRegValueReader::Open(const char* subKey, long* error, REGSAM access)
{
    if (m_key.isOpen()) {
        if (error)
            *error = kValueKeyAlreadyOpen;
        return nullptr;
    }
    const LSTATUS rc = m_key.open(m_root, subKey, m_root == HKEY_LOCAL_MACHINE ? KEY_READ : access);
    if (error)
        *error = rc;
    return m_key.handle();
}

HKEY CRegValueReader::Create(const char* subKey, long* result, REGSAM access)
{
    if (m_key.isOpen()) {
        if (result)
            *result = kValueKeyAlreadyOpen;
        return nullptr;
    }
    DWORD disposition = 0;
    const LSTATUS rc = m_key.create(m_root, subKey, access, &disposition);
    if (result)
        *result = rc != ERROR_SUCCESS ? rc : long(disposition);
    return m_key.handle();
}

long CRegValueReader::Close() { return m_key.isOpen() ? m_key.close() : kValueNothingToWorkOn; }

int CRegValueReader::ReadValue(const char* name, void* buffer, int size, int kind)
{
    if (!m_key.isOpen() || !buffer || size <= 0)
        return 0;
    if (kind == kValueInt) {
        if (size != 1 && size != 2 && size != 4)
            return 0;
        uint32_t value = 0;
        DWORD length = 0;
        if (m_key.readDword(name, value, &length) != ERROR_SUCCESS || length == 0)
            return 0;
        // With size 2, a stored 0x12345 arrives as 0x2345; the higher bytes are dropped without an
        // error.
        std::memcpy(buffer, &value, size_t(size)); // the low bytes (little-endian)
        return size;
    }
    if (kind != kValueText && kind != kValueBytes)
        return 0;
    const auto data = m_key.readBytes(name);
    if (!data)
        return 0;
    int count = int(std::min<size_t>(data->size(), size_t(size)));
    std::memcpy(buffer, data->data(), size_t(count));
    // The added NUL is not counted: "abc" stored without one, read into 8 bytes, sets buffer[3]
    // and returns 3. With size 3 the text stays unterminated.
    if (kind == kValueText && count < size && (count == 0 || static_cast<char*>(buffer)[count - 1] != '\0'))
        static_cast<char*>(buffer)[count] = '\0';
    return count;
}

int CRegValueReader::ReadString(const char* name, std::string& out, int maxBytes)
{
    out.clear();
    if (maxBytes <= 0)
        return 0;
    std::vector<char> data(size_t(maxBytes) + 1, '\0');
    int count = ReadValue(name, data.data(), maxBytes, kValueText);
    // Cuts at the first NUL, while the return value still counts the bytes read: "abc" stored with
    // its NUL gives a string of 3 and returns 4.
    if (count > 0)
        out.assign(data.data(), strnlen(data.data(), size_t(count)));
    return count;
}

int CRegValueReader::ReadString(const char* name, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // Reads into a copy because ReadValue writes a NUL even for an empty value, which would change
    // the caller's buffer.
    std::vector<char> data(size_t(size) + 1, '\0');
    int count = ReadValue(name, data.data(), size, kValueText);
    // Takes one byte beyond count for the terminator when there is room; a value that fills the
    // buffer may end without a NUL.
    if (count > 0)
        std::memcpy(buffer, data.data(), size_t(count) < size_t(size) ? size_t(count) + 1 : size_t(size));
    return count;
}

long CRegValueReader::WriteValue(const char* name, const void* data, int size, int kind)
{
    if (!m_key.isOpen())
        return 0;
    switch (kind) {
    case kValueInt: {
        uint32_t value = 0;
        if (!readIntValue(data, size, value))
            return -1;
        return m_key.write(name, REG_DWORD, &value, sizeof value);
    }
    case kValueText: {
        // A negative size counts as empty text, so just the NUL is written.
        std::string text(static_cast<const char*>(data), size_t(size > 0 ? size : 0));
        return m_key.write(name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
    }
    case kValueBytes:
        return m_key.write(name, REG_BINARY, data, DWORD(size > 0 ? size : 0));
    default:
        return -1;
    }
}

long CRegValueReader::WriteString(const char* name, const std::string& text)
{
    return WriteValue(name, text.data(), int(text.size()), kValueText);
}
