/*
 * Keeps each signature in its own INI section, with every line as a quoted value under a numbered
 * key. Writing sets the line count to zero first and to the real number only after all lines are
 * written, so a write that stops halfway leaves the count at zero and not a mixture of old and new
 * lines.
 */
#include "mlwrite/core/Signatures.h"

#include "shared/IniProfile.h"

#include <cstdio>
#include <vector>

namespace tv {

namespace {

std::string sectionName(int n) { return "Syomei" + std::to_string(n); }

std::string lineKey(int i) { return "Line" + std::to_string(i); }

} // namespace

bool readSignature(const std::string& file, int n, std::string& out)
{
    out.clear();
    if (n < 1 || n > kSignatureCount)
        return false;
    CIniProfile ini;
    if (!ini.Open(file.c_str(), 0) || !ini.SetSection(sectionName(n).c_str(), "r"))
        return false;
    const int lines = ini.GetInt("Lines", 0);
    for (int i = 1; i <= lines; ++i) {
        std::string line;
        ini.GetString(lineKey(i).c_str(), line);
        // At most one quote goes from each end, so a line whose own text is quoted keeps its
        // quotes.
        if (!line.empty() && line.front() == '"')
            line.erase(0, 1);
        if (!line.empty() && line.back() == '"')
            line.pop_back();
        out += line + "\r\n";
    }
    return true;
}

bool writeSignature(const std::string& file, int n, const std::string& text)
{
    if (n < 1 || n > kSignatureCount)
        return false;
    CIniProfile ini;
    if (!ini.Open(file.c_str(), 1) || !ini.SetSection(sectionName(n).c_str(), "w") || !ini.WriteInt("Lines", 0))
        return false;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        // "a\r\n\nb" is cut into "a", an empty line and "b". A '\r' at the very end of the text is
        // dropped even without a '\n'.
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (!ini.WriteString(lineKey(int(i) + 1).c_str(), "\"" + lines[i] + "\""))
            return false;
    return ini.WriteInt("Lines", int(lines.size())) != 0;
}

} // namespace tv
