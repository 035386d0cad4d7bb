/*
 * Gives typed access to the named values of one registry key. SetKey only notes root, path and
 * access; the first read opens the key through Open and the first write creates it through Create,
 * and that handle is reused until Close or the next SetKey. A failed read yields the caller's
 * default or 0, a failed write or deletion yields false.
 */
#include "shared/RegistryAccess.h"

#include <cstring>

using namespace tv::reg;

CRegistryAccess::~CRegistryAccess() { Close(); }

void CRegistryAccess::SetKey(HKEY root, const char* path)
{
    SetKey(root, path, root == HKEY_LOCAL_MACHINE ? KEY_READ : KEY_ALL_ACCESS);
}

void CRegistryAccess::SetKey(HKEY root, const char* path, REGSAM access)
{
    // Close also clears root, path and access, so it must run before the new ones are stored.
    Close();
    m_root = root;
    m_path = path ? path : "";
    m_access = access;
}

void CRegistryAccess::Close()
{
    m_key.close();
    m_root = nullptr;
    m_access = 0;
    m_path.clear();
}

namespace {

// Drops one leading backslash and ensures a trailing one: "\Software\X" becomes "Software\X\", and
// an empty path becomes "\".
std::string keyPath(const std::string& path)
{
    std::string p = path;
    if (!p.empty() && p.front() == '\\')
        p.erase(0, 1);
    if (p.empty() || p.back() != '\\')
        p += '\\';
    return p;
}

} // namespace

int CRegistryAccess::Open()
{
    if (!m_key.isOpen())
        m_key.open(m_root, keyPath(m_path).c_str(), m_access);
    return m_key.isOpen();
}

int CRegistryAccess::Create()
{
    // Asks for full access whatever SetKey was given, but a key that a read already opened keeps
    // its own access.
    if (!m_key.isOpen())
        m_key.create(m_root, keyPath(m_path).c_str(), KEY_ALL_ACCESS);
    return m_key.isOpen();
}

bool CRegistryAccess::ReadDword(const char* name, std::uint32_t& value)
{
    value = 0;
    return Open() && m_key.readDword(name, value) == ERROR_SUCCESS;
}

int CRegistryAccess::GetInt(const char* name, int def)
{
    std::uint32_t value;
    return ReadDword(name, value) ? static_cast<int>(value) : def;
}

int CRegistryAccess::GetBool(const char* name, int def)
{
    std::uint32_t value;
    // A stored 5 reads as 1, while def is returned unchanged.
    return ReadDword(name, value) ? value != 0 : def;
}

std::string& CRegistryAccess::GetString(const char* name, std::string& out, const char* def)
{
    const auto data = Open() ? m_key.readBytes(name) : std::nullopt;
    // Cuts at the first NUL, or at the data's end if it has none; an empty value counts as
    // missing.
    if (data && !data->empty())
        out.assign(data->c_str(), ::strnlen(data->c_str(), data->size()));
    else
        out = def ? def : "";
    return out;
}

DWORD CRegistryAccess::GetValueSize(const char* name)
{
    const auto data = Open() ? m_key.readBytes(name) : std::nullopt;
    return data ? static_cast<DWORD>(data->size()) : 0;
}

DWORD CRegistryAccess::GetBinary(const char* name, DWORD* type, void* buffer, DWORD size)
{
    const auto data = Open() && buffer ? m_key.readBytes(name, type) : std::nullopt;
    // A value that does not fit is refused whole, never cut.
    if (!data || data->size() > size)
        return 0;
    std::memcpy(buffer, data->data(), data->size());
    return static_cast<DWORD>(data->size());
}

bool CRegistryAccess::WriteInt(const char* name, int value)
{
    // Negative numbers survive the round trip: -1 is stored as 0xFFFFFFFF and GetInt casts it
    // back.
    const auto v = static_cast<std::uint32_t>(value);
    return WriteValue(name, REG_DWORD, &v, sizeof v);
}

bool CRegistryAccess::WriteValue(const char* name, DWORD type, const void* data, DWORD size)
{
    return Create() && m_key.write(name, type, data, size) == ERROR_SUCCESS;
}

// Uses Open, not Create, so deleting from a missing key does not create it.
bool CRegistryAccess::DeleteValue(const char* name) { return Open() && m_key.deleteValue(name) == ERROR_SUCCESS; }
