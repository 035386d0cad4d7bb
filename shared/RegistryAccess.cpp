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
    Close();
    m_root = root;
    m_path = path ? path : "";
    m_access = access;
}

void CRegistryAccess::Close()
{
    if (m_open)
        RegCloseKey(m_key);
    m_root = nullptr;
    m_key = nullptr;
    m_open = 0;
    m_access = 0;
    m_path.clear();
}

namespace {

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
    if (!m_open)
        m_open = RegOpenKeyEx(m_root, keyPath(m_path).c_str(), 0, m_access, &m_key) == ERROR_SUCCESS;
    return m_open;
}

int CRegistryAccess::Create()
{
    if (!m_open)
        m_open = RegCreateKeyEx(m_root, keyPath(m_path).c_str(), KEY_ALL_ACCESS, &m_key) == ERROR_SUCCESS;
    return m_open;
}

bool CRegistryAccess::ReadDword(const char* name, std::uint32_t& value)
{
    value = 0;
    DWORD size = sizeof value;
    return Open() && RegQueryValueEx(m_key, name, nullptr, &value, &size) == ERROR_SUCCESS;
}

int CRegistryAccess::GetInt(const char* name, int def)
{
    std::uint32_t value;
    return ReadDword(name, value) ? static_cast<int>(value) : def;
}

int CRegistryAccess::GetBool(const char* name, int def)
{
    std::uint32_t value;
    return ReadDword(name, value) ? value != 0 : def;
}

std::string& CRegistryAccess::GetString(const char* name, std::string& out, const char* def)
{
    const DWORD size = GetValueSize(name);
    if (size > 0) {
        std::string data(size, '\0');
        DWORD got = size;
        if (RegQueryValueEx(m_key, name, nullptr, data.data(), &got) == ERROR_SUCCESS) {
            out.assign(data.c_str(), ::strnlen(data.c_str(), got));
            return out;
        }
    }
    out = def ? def : "";
    return out;
}

DWORD CRegistryAccess::GetValueSize(const char* name)
{
    DWORD size = 0;
    if (!Open() || RegQueryValueEx(m_key, name, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return 0;
    return size;
}

DWORD CRegistryAccess::GetBinary(const char* name, DWORD* type, void* buffer, DWORD size)
{
    if (!Open() || !buffer || RegQueryValueEx(m_key, name, type, buffer, &size) != ERROR_SUCCESS)
        return 0;
    return size;
}

bool CRegistryAccess::WriteInt(const char* name, int value)
{
    const auto v = static_cast<std::uint32_t>(value);
    return WriteValue(name, REG_DWORD, &v, sizeof v);
}

bool CRegistryAccess::WriteValue(const char* name, DWORD type, const void* data, DWORD size)
{
    return Create() && RegSetValueEx(m_key, name, type, data, size) == ERROR_SUCCESS;
}

bool CRegistryAccess::DeleteValue(const char* name) { return Open() && RegDeleteValue(m_key, name) == ERROR_SUCCESS; }
