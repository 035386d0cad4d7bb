/*
 * Splits a skip-pattern file into entries the editor can read in place, and fills the fixed print
 * settings of the mail views. Loading reads a bounded file and hands its bytes to the parser,
 * which copies them once and cuts that copy into NUL-terminated pieces. The entries are bare
 * pointers into the copy, so text and entries have to live and move together.
 */
#include "pmx/ViewerSupport.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/RegularFile.h"

#include <algorithm>

#include <cstring>
#include <iterator>

namespace tv {

SkipTable SkipTable::parse(std::string bytes)
{
    SkipTable table;
    // Text after an embedded NUL is ignored, since the entries are C strings.
    const size_t length = std::strlen(bytes.c_str()); // up to the first NUL byte
    table.m_text = std::make_unique<char[]>(length + 1);
    std::memcpy(table.m_text.get(), bytes.data(), length);
    table.m_text[length] = 0;
    char* text = table.m_text.get();
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\r' && text[end] != '\n')
            ++end;
        // A CR LF pair is stepped over as one break; a lone CR or LF counts as one character. On a
        // last line without a break this gives length + 1, which ends the loop.
        const size_t next = end + (end + 1 < length && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        char* line = text + at;
        // At the end of the text this writes the extra byte allocated above.
        text[end] = 0;
        char* start = nullptr;
        char* rest = nullptr;
        int tabs = 0;
        for (char* p = line; *p; ++p) {
            if (*p != '\t')
                continue;
            *p = 0;
            ++tabs;
            // For "n TAB a TAB b TAB c" the second TAB makes a the start, the third makes b the
            // start, and c remains as the end.
            if (tabs >= 2)
                start = rest; // the field before this TAB
            rest = p + 1;
        }
        if (tabs >= 2 && start && *start)
            table.m_entries.push_back({line, start, *rest ? rest : nullptr});
        at = next;
    }
    return table;
}

bool SkipTable::load(const std::string& path, SkipTable& out)
{
    std::string bytes;
    if (tv::os::readRegularFile(path, kMaxSkipFileBytes, bytes) != tv::os::FileCheck::Ok)
        return false;
    out = parse(std::move(bytes));
    return true;
}

const edit::VelSkipSet* SkipTable::set()
{
    if (m_entries.empty())
        return nullptr;
    m_set = {int32_t(m_entries.size()), m_entries.data()};
    return &m_set;
}

void fillPrintSetup(const std::string& title, edit::VelHostPrintRecord& record)
{
    std::memset(record.title, 0, sizeof record.title);
    // Copying at most size - 1 bytes into the zeroed field keeps the terminating NUL, so a long
    // title is cut.
    std::memcpy(record.title, title.data(), std::min(title.size(), sizeof record.title - 1));
    record.printer[0] = 0;
    std::fill(std::begin(record.dialogWords), std::end(record.dialogWords), int16_t(-1));
    const std::string face = cp::sj("ＭＳ ゴシック");
    std::memset(record.face, 0, sizeof record.face);
    std::memcpy(record.face, face.data(), std::min(face.size(), sizeof record.face - 1));
    record.size = 105;
    record.fontSetting = 0;
    const int32_t switches[5] = {1, 0, 0, 1, 1};
    std::copy(std::begin(switches), std::end(switches), record.switches);
    const int32_t margins[4] = {95, 67, 95, 67};
    std::copy(std::begin(margins), std::end(margins), record.margins);
}

} // namespace tv
