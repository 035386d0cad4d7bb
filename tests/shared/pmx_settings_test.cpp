/*
 * Checks how a settings object moves values between memory and an INI file: defaults when the file
 * is absent or damaged, values read from it, range limits, and what the setters store. A test that
 * needs given contents writes the file first, then builds the object and calls Load with flags for
 * the sections it wants. Round trips read through a second object, so a value seen there came from
 * the file and not from the first object's memory.
 */
#include "platform/codepage/CodePage.h"
#include "shared/PmxSettings.h"
#include "tests/support/TestEnv.h"

#include <cstring>

using tv::cp::sj;

namespace {

class PmxSettingsTest : public tv::test::TavrelTest {
protected:
    std::filesystem::path iniPath() const { return dataHome() / "TavRel" / "PmxCont.ini"; }
    // Must run before a CPmxSettings is built, because the constructor already reads part of the
    // file.
    void writeIni(std::string_view text) { tv::test::writeFile(iniPath(), text); }
    std::string ini() const { return tv::test::readFile(iniPath()); }
};

TEST_F(PmxSettingsTest, MissingFileIsCreatedAndEveryValueTakesItsDefault)
{
    CPmxSettings s;
    s.Load(PMXS_PMXFRAME | PMXS_MLLISTFRAME);
    EXPECT_TRUE(std::filesystem::exists(iniPath()));
    EXPECT_EQ(s.GetColorNo(), 2);
    EXPECT_EQ(s.GetZoomNo(), 0);
    EXPECT_EQ(std::string(s.GetFontZoom(0)->FaceName), sj("ＭＳ ゴシック"));
    EXPECT_EQ(s.GetFontZoom(0)->Point, 120);
    EXPECT_EQ(s.GetFontZoom(7)->Point, 1800);
    EXPECT_EQ(s.GetColorSet(-1)->Bkgd, RGB(0, 0, 0));
    EXPECT_EQ(s.GetOption()->HoriChars, 76);
    EXPECT_EQ(s.GetBorderLevel(BORDER_TITLEBAR), 2);
    EXPECT_DOUBLE_EQ(s.GetSplitterPar(), 0.4);
    EXPECT_EQ(s.GetListOption()[2], 1);
    // The name is appended without a separator, so the data path has to end in one.
    EXPECT_EQ(std::string(s.GetAddressOption()->AddrFileName), s.GetDataPath() + "MlAddres.mdb");
    EXPECT_EQ(s.GetAddressOption()->PickMode, 2);
}

TEST_F(PmxSettingsTest, ValuesAreReadFromTheFile)
{
    // The two kinds of section are numbered differently: Color1 is read as colour set 1, but
    // FontZoom1 as font entry 0.
    writeIni("[Color]\r\nColorNo=1\r\n[Color1]\r\nBkgd=RGB(300,0,0)\r\nText=RGB(1,2)\r\n"
             "[FontZoom1]\r\nPoint=150\r\n[MlListView]\r\nZoomNo=3\r\n[MlListFrame]\r\nSplitterPar=0.25\r\n");
    CPmxSettings s;
    s.Load(PMXS_MLLISTVIEW | PMXS_MLLISTFRAME);
    EXPECT_EQ(s.GetColorNo(), 1);
    EXPECT_EQ(s.GetColorSet(1)->Bkgd, RGB(44, 0, 0)); // low byte of 300
    EXPECT_EQ(s.GetColorSet(1)->Text, RGB(0, 0, 0));  // two numbers count as missing
    EXPECT_EQ(s.GetFontZoom(0)->Point, 150);
    EXPECT_EQ(s.GetZoomNo(), 3);
    // An index outside the table gives the entry of the current zoom number, here 3.
    EXPECT_EQ(s.GetFontZoom(-1), s.GetFontZoom(3));
    EXPECT_DOUBLE_EQ(s.GetSplitterPar(), 0.25);
}

TEST_F(PmxSettingsTest, ListViewSectionsSetSelectionColoursEvenWithoutKeys)
{
    CPmxSettings s;
    s.Load(PMXS_MLLISTVIEW);
    // Loading the list view section turns this colour to full yellow although the file has no key
    // for it. An object that has not loaded the section keeps the paler value checked below.
    EXPECT_EQ(s.GetColorSet(2)->BkgdSelect, RGB(255, 255, 0));
    EXPECT_EQ(s.GetColorSet(2)->BkgdFocus, RGB(255, 255, 128));
    CPmxSettings plain;
    EXPECT_EQ(plain.GetColorSet(2)->BkgdSelect, RGB(255, 255, 128));
}

TEST_F(PmxSettingsTest, OutOfRangeValuesReadAsDefaultsAndAreRefused)
{
    writeIni("[Color]\r\nColorNo=7\r\n[MlListView]\r\nZoomNo=12\r\n");
    CPmxSettings s;
    s.Load(PMXS_MLLISTVIEW);
    EXPECT_EQ(s.GetColorNo(), 2);
    EXPECT_EQ(s.GetZoomNo(), 0);
    // The font table is used up to index 7, so 8 is just past its end. A refused number leaves the
    // current one in place.
    s.SetZoomNo(8);
    s.SetColorNo(-1);
    EXPECT_EQ(s.GetZoomNo(), 0);
    EXPECT_EQ(s.GetColorNo(), 2);
    // Pointers are compared: a bad index must give the very entry of the current number, not an
    // equal copy.
    EXPECT_EQ(s.GetColorSet(5), s.GetColorSet(2));
    EXPECT_EQ(s.GetFontZoom(99), s.GetFontZoom(0));
    EXPECT_EQ(s.GetBorderLevel(4), 0);
}

TEST_F(PmxSettingsTest, DamagedFileGivesDefaults)
{
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end. Counting 25 bytes stops right after "[[", so the file also ends inside a section
    // header.
    writeIni(std::string("\0\xff\x81[Color\r\nColorNo\r\n=\r\n[[]]\r\n", 25));
    CPmxSettings s;
    EXPECT_EQ(s.GetColorNo(), 2);
    EXPECT_EQ(s.GetFontZoom(1)->Point, 160);
}

TEST_F(PmxSettingsTest, SettersWriteTheirKeysOnly)
{
    CPmxSettings s;
    s.Load(PMXS_MLLISTVIEW | PMXS_MLLISTPREV);
    s.SetZoomNo(5);
    s.SetColorSet(0, RGB(1, 2, 3), RGB(4, 5, 6));
    s.SetColorSet(2, RGB(10, 20, 30), RGB(40, 50, 60));
    s.SetColorNo(1);

    CPmxSettings again;
    // Each section is loaded on its own to show that SetZoomNo wrote to both of the sections
    // loaded in s.
    again.Load(PMXS_MLLISTPREV);
    EXPECT_EQ(again.GetZoomNo(), 5);
    again.Load(PMXS_MLLISTVIEW);
    EXPECT_EQ(again.GetZoomNo(), 5);
    EXPECT_EQ(again.GetColorSet(2)->Bkgd, RGB(10, 20, 30));
    EXPECT_EQ(again.GetColorSet(2)->Text, RGB(40, 50, 60));
    EXPECT_EQ(again.GetColorNo(), 1);
    EXPECT_NE(again.GetColorSet(0)->Bkgd, RGB(1, 2, 3)); // set 0 lives in memory only
    // Searching the raw text finds the colour under whatever key it might have been stored.
    EXPECT_EQ(ini().find("RGB(1,2,3)"), std::string::npos);
}

TEST_F(PmxSettingsTest, EmptyDefaultPathBecomesTheDocumentsFolderAndIsStored)
{
    CPmxSettings s;
    std::string documents;
    CPmxSettings::GetDocumentsFolder(documents);
    // back() on an empty string is undefined, so the test has to stop here if there is no folder.
    ASSERT_FALSE(documents.empty());
    EXPECT_EQ(documents.back(), '/');
    // SetOption takes the whole structure. Starting from a copy of the current one keeps the
    // fields that the test does not mean to change.
    PmxContOption option = *s.GetOption();
    EXPECT_EQ(std::string(option.DefaultPath), documents);
    option.HoriChars = 60;
    s.SetOption(&option);
    CPmxSettings again;
    EXPECT_EQ(std::string(again.GetOption()->DefaultPath), documents);
    EXPECT_EQ(again.GetOption()->HoriChars, 60);
}

TEST_F(PmxSettingsTest, SkipOptionAndSplitterRoundTrip)
{
    CPmxSettings s;
    s.Load(PMXS_PMXEDIT | PMXS_MLWRITFRAME);
    EXPECT_EQ(s.GetSkipOption()->Loaded, 1);
    EXPECT_EQ(s.GetSkipOption()->ReadSkipGuide, 1);
    // The default depends on the frame loaded: 0.2 here, 0.4 for the list frame in the first test.
    EXPECT_DOUBLE_EQ(s.GetSplitterPar(), 0.2);
    PmxSkipOption skip = *s.GetSkipOption();
    skip.ReadSkip = 1;
    std::strcpy(skip.ReadSkipFName, sj("見出し.skip").c_str());
    s.SetSkipOption(&skip);
    s.SetSplitterPar(0.333);
    // Stored with two decimals. This search would also match 0.333, so the value read back below,
    // 0.33, is what proves the rounding.
    EXPECT_NE(ini().find("SplitterPar=0.33"), std::string::npos);

    CPmxSettings again;
    again.Load(PMXS_PMXEDIT | PMXS_MLWRITFRAME);
    EXPECT_EQ(again.GetSkipOption()->ReadSkip, 1);
    EXPECT_EQ(std::string(again.GetSkipOption()->ReadSkipFName), sj("見出し.skip"));
    EXPECT_DOUBLE_EQ(again.GetSplitterPar(), 0.33);
}

} // namespace
