/*
 * Checks CIniProfile against real files: which values count as numbers, how names match, when
 * writes become visible and what refused calls leave behind. Open comes first, then SetSection,
 * which picks the section and its access. Reads come from the copy SetSection loads, while writes
 * go to the file, so a test selects the section again to read back what it wrote.
 */
#include "shared/IniProfile.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "tests/support/TestEnv.h"

#include <climits>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using tv::cp::sj;

namespace {

class IniProfile : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        m_file = root() / "PmxCont.ini";
        m_name = tv::cp::fromUtf8(m_file.string());
    }

    fs::path m_file;
    std::string m_name;
};

TEST_F(IniProfile, GetIntTakesLeadingDigitsThatFitAnInt)
{
    tv::test::writeFile(m_file, "[N]\r\nA=0012\r\nB=12abc\r\nC=abc\r\nD=-5\r\nE=12345678901\r\n"
                                "F=2147483647\r\nG=2147483648\r\nH=99999999999\r\nI=\r\nJ=" +
                                    sj("１２") + "\r\n");
    CIniProfile ini;
    ASSERT_EQ(ini.Open(m_name.c_str(), 0), 1);
    ASSERT_EQ(ini.SetSection("N", "r"), 1);
    // The wanted values fit a rule of ten leading digits at most. E keeps 1234567890 and drops the
    // last 1; G is one above INT_MAX and H's first ten digits are too large, so both give the
    // default. A sign or a full-width digit is no digit, and 0012 is decimal.
    struct {
        const char* key;
        int want;
    } cases[] = {
        {"A", 12}, {"B", 12}, {"C", 77}, {"D", 77}, {"E", 1234567890}, {"F", INT_MAX},
        {"G", 77}, {"H", 77}, {"I", 77}, {"J", 77}, {"Missing", 77},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.GetInt(c.key, 77), c.want) << c.key;
    // A value other than zero, here 12, reads as 1.
    EXPECT_EQ(ini.GetBool("A", 0), 1);
    EXPECT_EQ(ini.GetBool("C", 0), 0);
}

TEST_F(IniProfile, KeysMatchExactlyAndCaseSensitively)
{
    tv::test::writeFile(m_file, "[Color]\r\nColor1=one\r\ncolor=lower\r\nColor=exact\r\n");
    CIniProfile ini;
    ASSERT_EQ(ini.Open(m_name.c_str(), 0), 1);
    ini.SetSection("COLOR", "r"); // sections, unlike keys, ignore case
    std::string s;
    // The two lines before the match differ from the key by a suffix and by case; neither may be
    // taken.
    EXPECT_EQ(ini.GetString("Color", s, "none"), "exact");
    EXPECT_EQ(ini.GetString("Color1", s), "one");
    EXPECT_EQ(ini.GetString("COLOR", s, "none"), "none");
    EXPECT_EQ(ini.GetString("Colo", s), "");
    EXPECT_EQ(ini.FindValue(""), nullptr);

    tv::test::writeFile(m_file, "[Color]\r\nColor1=one\r\n");
    // Loads the rewritten file; Color1 alone must not answer for Color.
    ini.SetSection("Color", "r");
    EXPECT_EQ(ini.FindValue("Color"), nullptr);
}

TEST_F(IniProfile, WritesReachTheFileButNotTheLoadedSection)
{
    CIniProfile ini;
    ASSERT_EQ(ini.Open(m_name.c_str(), 1), 1); // created empty
    EXPECT_TRUE(fs::exists(m_file));
    ini.SetSection("Option", "rw");
    EXPECT_EQ(ini.WriteInt("HoriChars", -76), 1);
    // Stored as 1, not as 5.
    EXPECT_EQ(ini.WriteBool("ImeAuto", 5), 1);
    EXPECT_EQ(ini.WriteString("DefaultPath", sj("/文書/")), 1);
    EXPECT_EQ(ini.GetInt("ImeAuto", 9), 9); // the old copy until selected again

    ini.SetSection("Option", "r");
    std::string s;
    EXPECT_EQ(ini.GetInt("ImeAuto", 9), 1);
    EXPECT_EQ(ini.GetInt("HoriChars", 9), 9); // written with a sign, read as missing
    EXPECT_EQ(ini.GetString("DefaultPath", s), sj("/文書/"));
    EXPECT_EQ(ini.WriteInt("HoriChars", 1), 0); // not selected for writing
    // The first write adds the section header, keys follow in the order written, and the refused
    // write left no trace.
    EXPECT_EQ(tv::test::readFile(m_file),
              "[Option]\r\nHoriChars=-76\r\nImeAuto=1\r\nDefaultPath=" + sj("/文書/") + "\r\n");

    ini.SetSection("Option", "w"); // loads nothing
    EXPECT_EQ(ini.GetInt("ImeAuto", 9), 9);
    EXPECT_EQ(ini.GetString("DefaultPath", s, "dflt"), "dflt");
}

TEST_F(IniProfile, RefusalsLeaveEverythingAtItsDefault)
{
    CIniProfile ini;
    EXPECT_EQ(ini.Open(m_name.c_str(), 0), 0); // missing, not created
    EXPECT_FALSE(fs::exists(m_file));
    // Selecting succeeds with no file open; the later write is what gets refused.
    EXPECT_EQ(ini.SetSection("S", "rw"), 1);
    EXPECT_EQ(ini.GetInt("K", 3), 3);
    EXPECT_EQ(ini.WriteInt("K", 1), 0);
    EXPECT_FALSE(fs::exists(m_file));

    EXPECT_EQ(ini.Open(std::string(260, 'a').c_str(), 1), 0);
    ASSERT_EQ(ini.Open(m_name.c_str(), 1), 1);
    EXPECT_EQ(ini.SetSection(std::string(256, 's').c_str(), "w"), 0);
    // After a refused section name there is nothing to write into. The longest name accepted is
    // 255 characters.
    EXPECT_EQ(ini.WriteInt("K", 1), 0);
    EXPECT_EQ(ini.SetSection(std::string(255, 's').c_str(), "w"), 1);
    EXPECT_EQ(ini.WriteInt("K", 1), 1);
}

TEST_F(IniProfile, BareNameLiesBesideTheProgram)
{
    // The process id keeps test runs at the same time from sharing a file.
    const std::string name = "IniProfileTest-" + std::to_string(::getpid()) + ".ini";
    const fs::path expected = tv::os::programDir() / name;
    CIniProfile ini;
    ASSERT_EQ(ini.Open(name.c_str(), 1), 1);
    EXPECT_TRUE(fs::exists(expected));
    EXPECT_EQ(tv::test::readFile(expected), "");
    // The program's directory outlives the test, so the file must be removed here.
    fs::remove(expected);
}

} // namespace
