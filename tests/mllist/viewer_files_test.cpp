// The viewer's skip-pattern files as they are read from the editor's folder.

#include "platform/codepage/CodePage.h"
#include "pmx/ViewerSupport.h"
#include "tests/support/TestEnv.h"

#include <cstring>
#include <tuple>

#include <sys/stat.h>

using tv::cp::sj;

namespace {

using Entry = std::tuple<std::string, std::string, std::string>; // name, start, end ("-" for none)

std::vector<Entry> entries(const std::string& bytes)
{
    tv::SkipTable table = tv::SkipTable::parse(bytes);
    std::vector<Entry> out;
    for (int i = 0; i < table.count(); ++i) {
        const auto& e = table.entry(i);
        out.emplace_back(e.title, e.start, e.end ? e.end : "-");
    }
    return out;
}

using ViewerFiles = tv::test::TavrelTest;

} // namespace

TEST_F(ViewerFiles, SkipFileLinesAndFields)
{
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        std::vector<Entry> want;
    } cases[] = {
        {"only\tone tab\r\n"s, {}},                                             // fewer than two TABs: no entry
        {"q\t^>\t\r\nsig\t^--\t^$"s, {{"q", "^>", "-"}, {"sig", "^--", "^$"}}}, // last line without an end
        {"a\tb\tc\td\n"s, {{"a", "c", "d"}}},                                   // further TABs move the start on
        {"x\t\tend\n"s, {}},                                                    // an empty start does not count
        {"r1\ts1\te1\rr2\ts2\te2\rr3\ts3\t\r"s, {{"r1", "s1", "e1"}, {"r2", "s2", "e2"}, {"r3", "s3", "-"}}},
        {"n\ts\te\n\0hidden\tx\ty\n"s, {{"n", "s", "e"}}}, // nothing after the first NUL byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(entries(c.bytes), c.want) << c.bytes;
    tv::SkipTable table = tv::SkipTable::parse("only\tone\n");
    EXPECT_EQ(table.set(), nullptr) << "no entries: the editor is told there is no table";
}

TEST_F(ViewerFiles, SkipFilesAreReadOnlyWhenRegular)
{
    const auto file = root() / "a.skip";
    tv::test::writeFile(file, "x\t^x\t\r\n");
    tv::SkipTable table;
    ASSERT_TRUE(tv::SkipTable::load(file.string(), table));
    EXPECT_EQ(table.count(), 1);
    const auto fifo = root() / "pipe.skip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo.string(), std::string("/dev/zero")})
        EXPECT_FALSE(tv::SkipTable::load(path, table)) << path;
    EXPECT_EQ(table.count(), 1) << "untouched";
}
