/*
 * Converts paths between code page 932 text and UTF-8, finds the program and installation folders,
 * and quotes a path for a desktop entry.
 */
#include "platform/os/Paths.h"

#include "platform/codepage/CodePage.h"

#include <cstdlib>
#include <system_error>

namespace tv::os {

namespace fs = std::filesystem;

fs::path toFsPath(std::string_view cp932)
{
    std::string s(cp932);
    // A trail byte can be 0x5C, the code of a backslash, as in 0x95 0x5C. Stepping over the byte
    // after a lead byte keeps such a character whole, which is why this runs before the conversion
    // to UTF-8.
    for (size_t i = 0; i < s.size(); ++i) {
        if (cp::isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
            ++i;
        else if (s[i] == '\\')
            s[i] = '/';
    }
    return fs::path(cp::toUtf8(s));
}

std::string fromFsPath(const fs::path& path) { return cp::fromUtf8(path.string()); }

bool isAbsolutePath(std::string_view cp932)
{
    return !cp932.empty() && (cp932.front() == '/' || cp932.front() == '\\');
}

fs::path programDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

fs::path installDir()
{
    if (const char* dir = std::getenv("TAVREL_PRODUCT_DIR"); dir && *dir)
        return fs::path(dir);
    return programDir();
}

std::string desktopExecArg(const std::string& utf8Path)
{
    std::string quoted = "\"";
    for (const char c : utf8Path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // The second pass escapes the result of the first: a $ becomes \$ and then \\$.
    for (const char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

} // namespace tv::os
