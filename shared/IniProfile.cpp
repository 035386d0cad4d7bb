/*
 * Reads and writes the keys of one section of an ini file. Open settles the path and must come
 * first; SetSection then picks the section and access, and for reading copies the whole section
 * into m_buffer. The getters search that copy while the writers go through the profile functions,
 * so a written value is not seen by the getters until SetSection reads the section again.
 */
#include "shared/IniProfile.h"

#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "platform/profile/Profile.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

int CIniProfile::Open(const char* path, int create)
{
    m_section.clear();
    // Access is withdrawn first, so after a failed Open nothing can be read or written.
    m_usable = m_read = m_write = 0;
    if (!path || std::strlen(path) > kMaxPath)
        return 0;
    if (tv::os::isAbsolutePath(path)) {
        m_path = path;
    } else {
        // An installed program folder is read-only; the user's own files then go to the data folder.
        fs::path base = tv::os::programDir();
        if (::access(base.c_str(), W_OK) != 0)
            base = tv::os::dataDir();
        m_path = tv::os::fromFsPath(base) + "/" + path;
    }
    const fs::path file = tv::os::toFsPath(m_path);
    if (::access(file.c_str(), F_OK) != 0) {
        if (!create)
            return 0;
        // The file is created empty, readable and writable by its owner only.
        const int fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            return 0;
        ::close(fd);
    }
    m_usable = 1;
    return 1;
}

int CIniProfile::SetSection(const char* name, const char* mode)
{
    m_read = m_write = 0;
    if (!name || std::strlen(name) > kMaxSection)
        return 0;
    // Without an opened file or a mode the name is still stored and 1 returned, but reading and
    // writing stay off.
    if (m_usable && mode) {
        // Only the first two characters count, in either order; testing mode[0] first avoids
        // reading past the end of an empty mode.
        const auto selects = [mode](char c) { return mode[0] == c || (mode[0] && mode[1] == c); };
        if (selects('r')) {
            if (!m_buffer)
                m_buffer.reset(new (std::nothrow) char[kBufferSize]);
            if (!m_buffer)
                return 0;
            tv::profile::GetPrivateProfileSection(name, m_buffer.get(), kBufferSize, m_path.c_str());
            m_read = 1;
        }
        m_write = selects('w');
    }
    m_section = name;
    return 1;
}

const char* CIniProfile::FindValue(const char* key) const
{
    if (!m_read || !key || !*key)
        return nullptr;
    const size_t n = std::strlen(key);
    // The buffer holds "key=value" strings one after another, ended by an empty one. Requiring '='
    // right after the key keeps "Nam" from matching "Name=x". Case matters, and the first match
    // wins.
    for (const char* p = m_buffer.get(); *p; p += std::strlen(p) + 1)
        if (std::strncmp(p, key, n) == 0 && p[n] == '=')
            return p + n + 1;
    return nullptr;
}

int CIniProfile::GetInt(const char* key, int def)
{
    // Only leading decimal digits count, at most ten; text without them, and a number that does not
    // fit an int, read as missing.
    const char* v = FindValue(key);
    if (!v || *v < '0' || *v > '9')
        return def;
    long long n = 0;
    for (int i = 0; i < 10 && v[i] >= '0' && v[i] <= '9'; ++i)
        n = n * 10 + (v[i] - '0');
    // "12px" gives 12, while "-5" and "4000000000" give def. Ten digits fit a long long, so the
    // sum cannot overflow before this test.
    return n > INT_MAX ? def : static_cast<int>(n);
}

int CIniProfile::GetBool(const char* key, int def) { return GetInt(key, def) != 0 ? 1 : 0; }

std::string& CIniProfile::GetString(const char* key, std::string& out, const char* def)
{
    const char* v = FindValue(key);
    // The value is copied, so it outlives the next SetSection; a null def gives an empty string.
    out = v ? v : def ? def : "";
    return out;
}

int CIniProfile::WriteText(const char* key, const char* text)
{
    if (!m_write)
        return 0;
    return tv::profile::WritePrivateProfileString(m_section.c_str(), key, text, m_path.c_str()) ? 1 : 0;
}

int CIniProfile::WriteInt(const char* key, int value)
{
    // The longest int, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return WriteText(key, text);
}

int CIniProfile::WriteBool(const char* key, int flag) { return WriteText(key, flag ? "1" : "0"); }

int CIniProfile::WriteString(const char* key, const std::string& text) { return WriteText(key, text.c_str()); }
