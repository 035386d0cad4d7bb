/*
 * Reads and edits INI files through functions modelled on the Windows profile calls. A file is
 * parsed into lines that keep their raw text and line end, so comments, blank lines and spacing
 * survive an edit made elsewhere in the file. Reads parse the file afresh on each call without a
 * lock, relying on writers to replace it as a whole. Writes hand an edit function to update, which
 * holds the folder lock from reading to replacing. Names are matched without regard to ASCII
 * letter case, and the first match counts.
 */
#include "platform/profile/Profile.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::profile {

namespace fs = std::filesystem;

namespace {

enum class Kind { Blank, Comment, Section, Entry };

// Only raw and eol are written back; kind, name and value are derived from raw for lookups. To
// change a line, build a new one with parseLine, since setting value alone would never reach the
// file.
struct Line {
    std::string raw; // without its line end
    std::string eol; // "\r\n", "\n" or "" for a last line without one
    Kind kind = Kind::Blank;
    std::string name;  // section name or key, trimmed
    std::string value; // entry value, trimmed
    bool hasEquals = false;
};

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Position of an ASCII character that is not the trail byte of a double-byte character.
size_t findChar(std::string_view s, char ch)
{
    // A trail byte can be 0x5D, the code of ']'. Skipping the byte after a lead byte keeps 0x83
    // 0x5D from ending a section name early.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ch)
            return i;
        if (cp::isLeadByte(static_cast<unsigned char>(s[i])))
            ++i;
    }
    return std::string_view::npos;
}

Line parseLine(std::string raw, std::string eol)
{
    Line line;
    line.raw = std::move(raw);
    line.eol = std::move(eol);
    // Views line.raw, because the parameter has been moved from by now.
    const std::string_view t = trim(line.raw);
    if (t.empty()) {
        line.kind = Kind::Blank;
    } else if (t.front() == ';') {
        line.kind = Kind::Comment;
    } else if (t.front() == '[') {
        line.kind = Kind::Section;
        const std::string_view body = t.substr(1);
        // Without a closing bracket findChar gives npos and the rest of the line is the name:
        // "[Main" names Main. Text after the bracket is ignored.
        line.name = trim(body.substr(0, findChar(body, ']')));
    } else {
        line.kind = Kind::Entry;
        // The first equals sign splits the line, so "a=b=c" has the name a and the value b=c.
        // Without one, the whole text is the name.
        const size_t eq = findChar(t, '=');
        line.hasEquals = eq != std::string_view::npos;
        line.name = trim(t.substr(0, eq));
        if (line.hasEquals)
            line.value = trim(t.substr(eq + 1));
    }
    return line;
}

std::vector<Line> parseFile(std::string_view text)
{
    std::vector<Line> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        std::string eol = nl == std::string_view::npos ? "" : "\n";
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // A carriage return belongs to the line end only when a line feed follows. "a=1\r\nb=2"
        // gives one line ending in "\r\n" and a last one with an empty eol.
        if (!eol.empty() && raw.ends_with('\r')) {
            raw.remove_suffix(1);
            eol = "\r\n";
        }
        lines.push_back(parseLine(std::string(raw), std::move(eol)));
    }
    return lines;
}

std::string joinFile(const std::vector<Line>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l.raw + l.eol;
    return out;
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && cp::foldAscii(a) == cp::foldAscii(b);
}

// The half-open line range [header, end) of the first section of that name; header == end == npos
// when there is none. The range includes the header line.
struct Range {
    // Index of the header line itself, so the section's contents start at begin + 1.
    size_t begin = std::string::npos;
    size_t end = std::string::npos;
    bool found() const { return begin != std::string::npos; }
};

Range findSection(const std::vector<Line>& lines, std::string_view section)
{
    const std::string_view want = trim(section);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Kind::Section || !sameName(lines[i].name, want))
            continue;
        size_t j = i + 1;
        // The section runs to the next header or the end of the file: the lines [A], x=1, a blank
        // one and [B] give {0, 3} for A. A later section of the same name is not reached.
        while (j < lines.size() && lines[j].kind != Kind::Section)
            ++j;
        return {i, j};
    }
    return {};
}

size_t findKey(const std::vector<Line>& lines, Range r, std::string_view key)
{
    const std::string_view want = trim(key);
    // Needs a range that was found; callers test found() first, as npos bounds would run past the
    // lines.
    for (size_t i = r.begin + 1; i < r.end; ++i)
        if (lines[i].kind == Kind::Entry && sameName(lines[i].name, want))
            return i;
    return std::string::npos;
}

std::vector<Line> readLines(const char* file)
{
    if (!file)
        return {};
    const auto bytes = os::readWholeFile(os::toFsPath(file));
    // A file that cannot be read looks like an empty one, so the getters fall back to their
    // defaults.
    return bytes ? parseFile(*bytes) : std::vector<Line>();
}

// Copies text into a caller's buffer: at most size - 1 bytes and a NUL; returns the bytes copied.
DWORD copyOut(std::string_view text, char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    // Leaves room for the NUL: "hello" with a size of 4 is copied as "hel" and 3 is returned.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// Copies a list of NUL-terminated entries plus the final NUL; a list that does not fit is cut
// (ending in two NULs) and size - 2 is returned.
DWORD copyList(const std::vector<std::string>& entries, char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    std::string block;
    for (const auto& e : entries) {
        block += e;
        block += '\0';
    }
    // The entries "ab" and "c" make a block of 5 bytes, which needs a size of 6 with the final
    // NUL. An empty list becomes a single NUL and returns 0.
    if (block.size() + 1 <= size) {
        std::memcpy(buffer, block.data(), block.size());
        buffer[block.size()] = '\0';
        return static_cast<DWORD>(block.size());
    }
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    // The block holds at least size bytes here, so reading size - 2 of them stays inside it. In
    // the example above, a size of 5 copies 3 bytes and adds two NULs.
    std::memcpy(buffer, block.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// Read-modify-write of the file under a lock on its folder. edit returns false when it changed
// nothing; then the file is neither written nor created.
bool update(const char* file, const std::function<bool(std::vector<Line>&)>& edit)
{
    if (!file || !*file) {
        errno = EINVAL;
        return false;
    }
    const fs::path path = os::toFsPath(file);
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The lock is on the folder because replaceFile renames a new file over the path, and a lock
    // on the old file would not cover its successor. It is taken before the read, so two writers
    // cannot both start from the same contents and lose one change.
    os::FileLock lock(dir);
    if (!lock.locked())
        return false;
    const auto bytes = os::readWholeFile(path);
    std::vector<Line> lines = bytes ? parseFile(*bytes) : std::vector<Line>();
    // Nothing to change counts as success, such as deleting a key that is not there.
    if (!edit(lines))
        return true;
    if (!lines.empty() && lines.back().eol.empty())
        lines.back().eol = "\r\n";
    return os::replaceFile(path, joinFile(lines), 0600, os::Sync::Deferrable);
}

Line newLine(std::string text) { return parseLine(std::move(text), "\r\n"); }

// Where a new entry of the section goes: after its last non-blank line.
size_t insertPoint(const std::vector<Line>& lines, Range r)
{
    // For [A], x=1, a blank line and [B], the range of A ends at 3 and the result is 2, so the
    // blank line still separates the sections. In a section without entries the place is right
    // after the header.
    size_t at = r.end;
    while (at > r.begin + 1 && lines[at - 1].kind == Kind::Blank)
        --at;
    return at;
}

void appendSection(std::vector<Line>& lines, const std::string& section, const std::vector<std::string>& entries)
{
    // Without a line end the new header would be joined to the last line and lost as a section.
    if (!lines.empty() && lines.back().eol.empty())
        lines.back().eol = "\r\n";
    lines.push_back(newLine("[" + section + "]"));
    for (const auto& e : entries)
        lines.push_back(newLine(e));
}

std::string unquote(std::string_view v)
{
    // Strips one matching pair, which lets a value keep blanks at its ends. The size test leaves a
    // lone quote as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

} // namespace

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, DWORD size,
                              const char* file)
{
    const std::vector<Line> lines = readLines(file);
    // A null section asks for the names of all sections; a null key, further down, for the key
    // names of one section. Repeated names are listed as often as they occur.
    if (!section) {
        std::vector<std::string> names;
        for (const auto& l : lines)
            if (l.kind == Kind::Section)
                names.push_back(l.name);
        return copyList(names, buffer, size);
    }
    const Range r = findSection(lines, section);
    if (!key) {
        std::vector<std::string> names;
        if (r.found())
            for (size_t i = r.begin + 1; i < r.end; ++i)
                if (lines[i].kind == Kind::Entry)
                    names.push_back(lines[i].name);
        return copyList(names, buffer, size);
    }
    if (r.found()) {
        // A key that is present with an empty value yields the empty text, not the default.
        if (const size_t at = findKey(lines, r, key); at != std::string::npos)
            return copyOut(unquote(lines[at].value), buffer, size);
    }
    // The default loses its trailing blanks but keeps leading ones.
    std::string_view d = def ? def : "";
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t'))
        d.remove_suffix(1);
    return copyOut(d, buffer, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file)
{
    if (!section || !key)
        return def;
    const std::vector<Line> lines = readLines(file);
    const Range r = findSection(lines, section);
    const size_t at = r.found() ? findKey(lines, r, key) : std::string::npos;
    if (at == std::string::npos)
        return def;
    const std::string v = unquote(lines[at].value);
    // "0x1F" is read as 31. A bare "0x" is too short for this and parses as decimal 0.
    const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    // Parsing stops at the first character that does not fit: "12abc" gives 12, and text without
    // digits gives 0 rather than def. Going through a 64-bit value lets 0xFFFFFFFF come out as -1.
    return static_cast<int>(std::strtoll(v.c_str(), nullptr, hex ? 16 : 10));
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file)
{
    if (!section) {
        errno = EINVAL;
        return false;
    }
    const std::string sec(trim(section));
    return update(file, [&](std::vector<Line>& lines) {
        const Range r = findSection(lines, sec);
        if (!key) {
            if (!r.found())
                return false;
            // Comments and blank lines up to the next header go with the section.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.begin),
                        lines.begin() + static_cast<std::ptrdiff_t>(r.end));
            return true;
        }
        const size_t at = r.found() ? findKey(lines, r, key) : std::string::npos;
        if (!value) {
            if (at == std::string::npos)
                return false;
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
            return true;
        }
        const std::string entry = std::string(trim(key)) + "=" + value;
        if (at != std::string::npos) {
            // Compares the raw text, so "Key = 1" is still rewritten as "Key=1" although the value
            // is the same.
            if (lines[at].raw == entry)
                return false;
            // The line keeps its own line end, so a file with bare line feeds is not mixed by a
            // changed value.
            lines[at] = parseLine(entry, lines[at].eol.empty() ? "\r\n" : lines[at].eol);
        } else if (r.found()) {
            const size_t pos = insertPoint(lines, r);
            // The last line of the file may lack a line end, and the new entry would run on from
            // it.
            if (pos > 0 && lines[pos - 1].eol.empty())
                lines[pos - 1].eol = "\r\n";
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), newLine(entry));
        } else {
            appendSection(lines, sec, {entry});
        }
        return true;
    });
}

DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size, const char* file)
{
    std::vector<std::string> entries;
    if (section) {
        const std::vector<Line> lines = readLines(file);
        const Range r = findSection(lines, section);
        if (r.found()) {
            for (size_t i = r.begin + 1; i < r.end; ++i) {
                const Line& l = lines[i];
                if (l.kind == Kind::Entry)
                    entries.push_back(l.hasEquals ? l.name + "=" + l.value : l.name);
            }
        }
    }
    return copyList(entries, buffer, size);
}

bool WritePrivateProfileSection(const char* section, const char* entries, const char* file)
{
    if (!section) {
        errno = EINVAL;
        return false;
    }
    const std::string sec(trim(section));
    std::vector<std::string> list;
    // The list ends at an empty string: "a=1\0b=2\0\0" gives two entries.
    for (const char* p = entries; p && *p; p += std::strlen(p) + 1)
        list.emplace_back(p);
    return update(file, [&](std::vector<Line>& lines) {
        const Range r = findSection(lines, sec);
        // Null entries remove the section with its header, while an empty list only empties it and
        // keeps the header.
        if (!entries) {
            if (!r.found())
                return false;
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.begin),
                        lines.begin() + static_cast<std::ptrdiff_t>(r.end));
            return true;
        }
        if (!r.found()) {
            appendSection(lines, sec, list);
            return true;
        }
        // The new entries take the place of the old ones; blank lines after them stay.
        const size_t end = insertPoint(lines, r);
        std::vector<Line> fresh;
        for (const auto& e : list)
            fresh.push_back(newLine(e));
        // Removes everything between the header and the insert point, comments included. The
        // header comes before the erased lines, so r.begin stays valid for the insert.
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.begin + 1),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(r.begin + 1), fresh.begin(), fresh.end());
        // A header that was the last line without a line end would otherwise run into the first
        // new entry.
        if (lines[r.begin].eol.empty())
            lines[r.begin].eol = "\r\n";
        return true;
    });
}

} // namespace tv::profile
