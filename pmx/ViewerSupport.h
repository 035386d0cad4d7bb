#pragma once
// The skip-reading pattern files ("<name>.skip" in the editor's user data folder) as the mail viewer
// reads them, and the record it prints with.

#include "editor/VelEditMessages.h"

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// A parsed skip-pattern file: the text (separators overwritten with NUL) and the entries pointing
// into it, in the form the editor takes as option 2031. Moving keeps the pointers valid.
class SkipTable {
public:
    // Parses the bytes: one pattern per line (CR, LF or CR LF); name TAB start TAB end, where with
    // more fields every further TAB makes the field before it the start and the rest of the line the
    // end. A line counts only with at least two TABs and a non-empty start; an empty end is null.
    static SkipTable parse(std::string bytes);
    // Reads and parses the file; false (table untouched) when it cannot be read, is no regular file
    // or is larger than kMaxSkipFileBytes.
    static bool load(const std::string& path, SkipTable& out);
    static constexpr std::uint64_t kMaxSkipFileBytes = 1u << 20;

    bool empty() const { return m_entries.empty(); }
    int count() const { return int(m_entries.size()); }
    const edit::VelSkipEntry& entry(int i) const { return m_entries[size_t(i)]; }
    // The record for option 2031 (valid while this table lives and is not changed).
    const edit::VelSkipSet* set();

private:
    std::unique_ptr<char[]> m_text;
    std::vector<edit::VelSkipEntry> m_entries;
    edit::VelSkipSet m_set{};
};

// Fills the editor's print record as the mail views print: the title, the default printer and dialog
// words, "ＭＳ ゴシック" 10.5 points, title header, page numbers and wrapping on, margins 9.5 % and 6.7 %.
void fillPrintSetup(const std::string& title, edit::VelHostPrintRecord& record);

} // namespace tv
