/*
 * Checks how dates become written and spoken text, and what a settings object sends to speech,
 * beeps and braille. The calls that reach the speech layer are kept in SpeechLog, which the tests
 * read back in order.
 */
#include "platform/codepage/CodePage.h"
#include "shared/SpokenDate.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"

using tv::cp::sj;
using tv::test::SpeechEvent;
using tv::test::SpeechLog;

namespace {

class SettingsServicesTest : public tv::test::SpeechTest {
protected:
};

TEST_F(SettingsServicesTest, FormatsDateAndTime)
{
    std::string text;
    // SYSTEMTIME has the weekday in third place, so the 0 is the weekday and the 5 after it the
    // day.
    tv::formatDateTime(text, SYSTEMTIME{2031, 3, 0, 5, 9, 30, 0, 0});
    EXPECT_EQ(text, "31/03/05 09:30");
}

TEST_F(SettingsServicesTest, SpokenDatesByTableAndMode)
{
    struct Case {
        const char* date;
        int table, mode;
        const char* words;
    } cases[] = {
        {"07/03/05 09:30", 1, 1, "7ねん 3がつ 5にち  9じ 30ふん "},
        {"07/03/05 09:30", 0, 2, "07年03月05日 09時30分"},
        {"10/10/10 10:10", 1, 1, "10ねん 10がつ 10にち  10じ 10ふん "},
    };
    for (const Case& c : cases) {
        std::string out;
        // The kana form drops a leading zero, 07 becoming 7ねん, while the written form keeps it.
        // The row of tens shows that a zero at the end survives.
        EXPECT_EQ(tv::spokenDateTime(out, c.date, c.table, c.mode), sj(c.words)) << c.date;
    }
    std::string out;
    // spokenDate leaves out the year and the time that spokenDateTime gives for the same input.
    EXPECT_EQ(tv::spokenDate(out, "07/03/05 09:30", 1, 1), sj("3がつ 5にち "));
}

TEST_F(SettingsServicesTest, OwnSpeechSettingSelectsTheWrittenWords)
{
    SpeechSetStatus(0x10001, 13, 1);
    std::string out;
    EXPECT_EQ(tv::spokenDate(out, "07/03/05 09:30", 1, 2), sj("03月05日"));
}

TEST_F(SettingsServicesTest, SpeakForcesTheOwnSpeechSettingAndRestoresIt)
{
    CPmxSettings s;
    s.Speak(sj("受信箱").c_str(), 1, 1);
    EXPECT_EQ(SpeechLog::stops(), 1);
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"受信箱"});
    // Two changes are expected: to 1 for the text, then back to the 0 that was set before.
    const auto sets = SpeechLog::events(SpeechEvent::Kind::SetStatus);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].c, 1);
    EXPECT_EQ(sets[1].c, 0);
    EXPECT_EQ(SpeechGetStatus(0x10001, 13, 0), 0);
}

TEST_F(SettingsServicesTest, BeepPatterns)
{
    CPmxSettings s;
    s.Beep(2);
    s.Beep(4);
    s.Beep(1);
    // The log joins the three patterns in call order, with no mark between one call and the next.
    const std::vector<std::pair<int, int>> expected = {{2, 500}, {2, 20}, {2, 20}, {2, 20}, {2, 20}};
    EXPECT_EQ(SpeechLog::beeps(), expected);
}

TEST_F(SettingsServicesTest, BrailleFileRefusedByTheStub)
{
    CPmxSettings s;
    EXPECT_EQ(s.SetBrailleFile("BrlMList.ini"), 0);
}

} // namespace
