/*
 * Pins down how INI files are read and written through the private profile functions, down to the
 * exact bytes left in the file. The fixture points each test at its own test.ini and wraps the
 * calls in get, section and write, while content shows the raw file. Most tests start from one
 * fixture text with odd spacing, a repeated section and double-byte names, then compare either
 * returned values or the whole file. The last test has two processes write to the same file.
 */
#include "platform/codepage/CodePage.h"
#include "platform/profile/Profile.h"
#include "tests/platform/StoreTestUtil.h"
#include "tests/support/TestEnv.h"

#include <string>
#include <vector>

#include <sys/stat.h>

using namespace tv::profile;
using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

class Profile : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because root() is used right after it. The file name is then
        // converted, as the profile functions take code page text.
        TavrelTest::SetUp();
        m_file = root() / "test.ini";
        m_name = tv::cp::fromUtf8(m_file.string());
    }

    // The string is built from the returned length, not up to the first NUL, so a list of names
    // separated by NULs comes through whole.
    std::string get(const std::string& section, const char* key, const char* def = "<def>")
    {
        char buf[256];
        const DWORD n = GetPrivateProfileString(section.c_str(), key, def, buf, sizeof buf, m_name.c_str());
        return std::string(buf, n);
    }
    std::string section(const std::string& name, DWORD size = 256)
    {
        std::vector<char> buf(size);
        const DWORD n = GetPrivateProfileSection(name.c_str(), buf.data(), size, m_name.c_str());
        return std::string(buf.data(), n);
    }
    // A null value deletes the key, and a null key deletes the section.
    bool write(const std::string& section, const char* key, const char* value)
    {
        return WritePrivateProfileString(section.c_str(), key, value, m_name.c_str());
    }
    std::string content() const { return tv::test::readFile(m_file); }

    fs::path m_file;
    std::string m_name;
};

// "ゾ" is 83 5D: its trail byte is ']'.
const std::string kFixture = sj("; 設定\n[ Main ]\n  Key = value  \nQuoted=\"  spaced  \"\nBare\n\n"
                                "[ゾーン]\nName=ソフト表\n[main]\nKey=second\n");

TEST_F(Profile, ReadsNamesCaseInsensitivelyAndTrimmed)
{
    tv::test::writeFile(m_file, kFixture);
    EXPECT_EQ(get("MAIN", "key"), "value");
    EXPECT_EQ(get(" main ", " KEY "), "value");
    // One pair of quotes is removed, and the blanks inside it are kept.
    EXPECT_EQ(get("Main", "Quoted"), "  spaced  ");
    EXPECT_EQ(get("Main", "Bare"), "");
    // Trailing blanks are cut from the default too, and a null default counts as empty text.
    EXPECT_EQ(get("Main", "Missing", "dflt  "), "dflt");
    EXPECT_EQ(get("Main", "Missing", nullptr), "");
    EXPECT_EQ(get(sj("ゾーン"), "name"), sj("ソフト表"));
    // A null key lists the key names of the first matching section: 4 + 7 + 5 = 16 bytes with
    // their NULs. The extra NUL that closes the list is not counted.
    EXPECT_EQ(get("Main", nullptr), std::string("Key\0Quoted\0Bare\0", 16));
    EXPECT_EQ(get("Other", "Key"), "<def>");
    EXPECT_EQ(GetPrivateProfileString("Main", "Key", "", nullptr, 0, (m_name + "-missing").c_str()), 0u);

    char tiny[4];
    // A short buffer gets cut text and its terminator: "value" in 4 bytes becomes "val", and the
    // result is 3.
    EXPECT_EQ(GetPrivateProfileString("Main", "Key", "", tiny, sizeof tiny, m_name.c_str()), 3u);
    EXPECT_STREQ(tiny, "val");
}

TEST_F(Profile, IntegersFollowTheLeadingNumber)
{
    tv::test::writeFile(m_file, "[N]\nA=42\nB=-5\nC=abc\nD=12abc\nE=0x1F\nF=\n");
    struct {
        const char* key;
        int want;
    } cases[] = {{"A", 42}, {"B", -5}, {"C", 0}, {"D", 12}, {"E", 31}, {"F", 0}, {"Missing", 7}};
    // The default of 7 is for a missing key alone. A key whose text is empty or not a number gives
    // 0, so C and F differ from Missing.
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileInt("N", c.key, 7, m_name.c_str()), c.want) << c.key;
}

TEST_F(Profile, WritesCreateTheFileAndKeepEveryOtherLine)
{
    ASSERT_TRUE(write("First", "A", "1"));
    EXPECT_EQ(content(), "[First]\r\nA=1\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    tv::test::writeFile(m_file, kFixture);
    ASSERT_TRUE(write("MAIN", "KEY", sj("新しい値").c_str())); // replaced in place, first section only
    ASSERT_TRUE(write("main", "Added", ""));                   // empty text is a value
    ASSERT_TRUE(write(sj("ゾーン"), "Name", nullptr));         // deleted
    ASSERT_TRUE(write("New", "X", "y"));
    // A replaced line takes the caller's spelling of the key but keeps its old line ending, while
    // new lines get CR LF. Added goes after Bare and before the blank line, so it stays within its
    // section.
    EXPECT_EQ(content(), sj("; 設定\n[ Main ]\nKEY=新しい値\nQuoted=\"  spaced  \"\nBare\nAdded=\r\n\n"
                            "[ゾーン]\n[main]\nKey=second\n[New]\r\nX=y\r\n"));

    ASSERT_TRUE(write("main", nullptr, nullptr)); // the whole first section
    // The blank line that ended the section goes with it, and the comment above the heading stays.
    EXPECT_EQ(content(), sj("; 設定\n[ゾーン]\n[main]\nKey=second\n[New]\r\nX=y\r\n"));
    ASSERT_TRUE(write("Absent", "K", nullptr)); // nothing to delete: file untouched
    ASSERT_TRUE(write("Absent", nullptr, nullptr));
    EXPECT_EQ(content(), sj("; 設定\n[ゾーン]\n[main]\nKey=second\n[New]\r\nX=y\r\n"));

    // A missing folder is not created, so the write reports failure.
    const std::string noFolder = m_name + "-dir/x.ini";
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "V", noFolder.c_str()));
}

TEST_F(Profile, SectionBlocks)
{
    tv::test::writeFile(m_file, kFixture);
    // Blanks around the equals sign are dropped, but the quotes stay, unlike in a single value
    // read. The length is 10 + 20 + 5 = 35 bytes.
    EXPECT_EQ(section("main"), std::string("Key=value\0Quoted=\"  spaced  \"\0Bare\0", 35));
    EXPECT_EQ(section("none"), "");
    EXPECT_EQ(section("main", 8), std::string("Key=val\0", 6)); // cut: size - 2 bytes

    // The length of 9 takes in the literal's own final NUL, which gives the block its double
    // terminator.
    const std::string block("A=1\0B=2\0", 9);
    ASSERT_TRUE(WritePrivateProfileSection("MAIN", block.c_str(), m_name.c_str()));
    ASSERT_TRUE(WritePrivateProfileSection("Fresh", block.c_str(), m_name.c_str()));
    EXPECT_EQ(content(), sj("; 設定\n[ Main ]\nA=1\r\nB=2\r\n\n[ゾーン]\nName=ソフト表\n[main]\nKey=second\n"
                            "[Fresh]\r\nA=1\r\nB=2\r\n"));
    ASSERT_TRUE(WritePrivateProfileSection("fresh", nullptr, m_name.c_str()));
    EXPECT_EQ(section("Fresh"), "");
}

TEST_F(Profile, TwoWriterProcessesLoseNothing)
{
    constexpr int count = 100;
    ASSERT_TRUE(tv::test::runWritersInParallel(
        {{"ini", "a", std::to_string(count), m_name}, {"ini", "b", std::to_string(count), m_name}}));
    // Default -1 can't be mistaken for a written number, so a key lost when one process overwrites
    // the other's update shows up.
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(GetPrivateProfileInt("Test", (prefix + std::to_string(i)).c_str(), -1, m_name.c_str()), i);
}

} // namespace
