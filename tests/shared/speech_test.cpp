#include "shared/SpeechApi.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/KeyWait.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/TestEnv.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>

using tv::cp::sj;
using tv::test::SpeechEvent;
using tv::test::SpeechLog;

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on a clock that never jumps; the fraction is cut off, so 999.9 ms counts as
// 999 and fails a lower bound of 1000.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Only the address matters: it is stored as a status value and must come back unchanged.
int commandProc(const char*) { return 1; }

class SpeechApiTest : public tv::test::TavrelTest {
protected:
    // Surplus frees do nothing, as ModulesStayLoadedUntilTheLastFree checks, so the loop needs no
    // exact count.
    void TearDown() override
    {
        // The tests leave their loads (at most a few); the next test starts unloaded.
        for (int i = 0; i < 8; ++i)
            FreeSpeechApi();
        TavrelTest::TearDown();
    }

    // A product folder without any module.
    void useEmptyProductDir()
    {
        std::filesystem::create_directories(root() / "product");
        ::setenv("TAVREL_PRODUCT_DIR", (root() / "product").c_str(), 1);
    }
};

TEST_F(SpeechApiTest, WithoutModulesEverythingIsSilentAndAMissingModuleIsTriedAgain)
{
    useEmptyProductDir();
    ::setenv("TAVREL_SPEECH_MODULE", (root() / "missing.so").c_str(), 1);
    // The result is a set of bits for what could not be loaded, 1 for speech and 2 for braille;
    // here both are missing, so 1 + 2 = 3.
    EXPECT_EQ(LoadSpeechApi(), 3);

    EXPECT_EQ(SpeechSetStatus(kSpeechSetting, 13, 1), 0);
    EXPECT_EQ(SpeechGetStatus(kSpeechSetting, 28, 0), 0);
    EXPECT_EQ(SpeechGetVStatus(), 0);
    EXPECT_EQ(SpeechCommand("SetSpeedToggle", 0, 0), 0);
    EXPECT_EQ(SpeakText("a", 4, 1), 0);
    SpeakCharGuide("a", 0);
    StopSpeech();
    EXPECT_EQ(SpeechBeep(2, 20, 0), 0);
    EXPECT_EQ(SpeechCallEvents(20), 0);
    EXPECT_EQ(SetBrailleCommandFile("BrlMList.ini"), 0);
    EXPECT_EQ(SetRoundCommandFile("BrlMList.ini"), 0);
    // With a speaking status of 0 the wait has to return at once instead of using up its ten
    // seconds.
    const auto start = Clock::now();
    WaitWhileSpeaking(10);
    EXPECT_LT(msSince(start), 500);

    // The speech module appears: the next load takes it, the braille module is still missing.
    ::setenv("TAVREL_SPEECH_MODULE", TAVREL_SPEECH_DOUBLE, 1);
    EXPECT_EQ(LoadSpeechApi(), 2);
    EXPECT_EQ(SpeakText("a", 4, 1), 1);
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"a"});
}

TEST_F(SpeechApiTest, OnlyBrailleModuleMissingSpeechWorks)
{
    useEmptyProductDir();
    EXPECT_EQ(LoadSpeechApi(), 2);
    EXPECT_EQ(SpeakText(sj("受信箱").c_str(), 4, 1), 1);
    SpeakCharGuide(sj("あ").c_str(), 6);
    SpeechBeep(2, 500, 0);
    StopSpeech();
    EXPECT_EQ(SetBrailleCommandFile("BrlMList.ini"), 0);

    const auto events = SpeechLog::events();
    // Text, character, beep and stop make four; the refused braille command file leaves no event.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, SpeechEvent::Kind::Text);
    EXPECT_EQ(events[0].utf8, "受信箱");
    // The log holds the bytes exactly as passed besides their UTF-8 form, so a wrong conversion on
    // the way would show here.
    EXPECT_EQ(events[0].bytes, sj("受信箱"));
    EXPECT_EQ(events[0].a, 4);
    EXPECT_EQ(events[0].b, 1);
    EXPECT_EQ(events[1].kind, SpeechEvent::Kind::Char);
    EXPECT_EQ(events[1].utf8, "あ");
    EXPECT_EQ(events[1].a, 6);
    EXPECT_EQ(SpeechLog::beeps(), (std::vector<std::pair<int, int>>{{2, 500}}));
    EXPECT_EQ(events[3].kind, SpeechEvent::Kind::Stop);
}

TEST_F(SpeechApiTest, ModulesStayLoadedUntilTheLastFree)
{
    EXPECT_EQ(LoadSpeechApi(), 0);
    EXPECT_EQ(LoadSpeechApi(), 0);
    EXPECT_EQ(FreeSpeechApi(), 0);
    // Two loads minus one free leaves one, so speech still works; the next free brings the count
    // to zero and "two" never reaches the log.
    EXPECT_EQ(SpeakText("one", 4, 0), 1);
    EXPECT_EQ(FreeSpeechApi(), 0);
    EXPECT_EQ(SpeakText("two", 4, 0), 0);
    EXPECT_EQ(FreeSpeechApi(), 0); // beyond the loads: nothing happens
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"one"});

    // A single load is enough again, which shows that the extra free did not push the count below
    // zero.
    EXPECT_EQ(LoadSpeechApi(), 0);
    EXPECT_EQ(SpeakText("three", 4, 0), 1);
}

TEST_F(SpeechApiTest, StatusSetsReturnThePreviousValue)
{
    LoadSpeechApi();
    EXPECT_EQ(SpeechGetStatus(kSpeechSetting, 28, 0), 1);
    EXPECT_EQ(SpeechSetStatus(kSpeechSetting, 13, 1), 0);
    EXPECT_EQ(SpeechSetStatus(kSpeechSetting, 13, 0), 1);

    EXPECT_EQ(SpeechSetStatus(kSpeechModeFlags, 0x80000, 0), 0);
    // All bits are set here, and the flag stored just before comes back as the previous value.
    EXPECT_EQ(SpeechSetStatus(kSpeechModeFlags, -1, 0), 0x80000);
    EXPECT_EQ(SpeechGetStatus(kSpeechModeFlags, -1, 0), -1);

    // A callback travels whole as a pointer-sized value.
    const auto proc = reinterpret_cast<intptr_t>(&commandProc);
    EXPECT_EQ(SpeechSetStatus(kSpeechCommandProc, proc, 0), 0);
    EXPECT_EQ(SpeechSetStatus(kSpeechCommandProc, 0, 0), proc);

    const auto sets = SpeechLog::events(SpeechEvent::Kind::SetStatus);
    // Two calls each for the setting, the mode flags and the callback; index 4 is the call that
    // registered the callback.
    ASSERT_EQ(sets.size(), 6u);
    EXPECT_EQ(sets[0].a, kSpeechSetting);
    EXPECT_EQ(sets[0].b, 13);
    EXPECT_EQ(sets[0].c, 1);
    EXPECT_EQ(sets[4].b, proc);
}

TEST_F(SpeechApiTest, WaitEndsWhenSpeechEnds)
{
    LoadSpeechApi();
    SpeechLog::simulateSpeaking(300);
    const auto start = Clock::now();
    WaitWhileSpeaking(10);
    // The lower bound lies 50 ms under the simulated 300 ms to allow for timer tolerance.
    EXPECT_GE(msSince(start), 250);
    EXPECT_LT(msSince(start), 2000);
}

TEST_F(SpeechApiTest, WaitEndsAfterTheLimitWhenSpeechGoesOn)
{
    LoadSpeechApi();
    SpeechLog::simulateSpeaking(10000);
    const auto start = Clock::now();
    WaitWhileSpeaking(1);
    // More than one clock second must have passed: between one and two seconds.
    EXPECT_GE(msSince(start), 1000);
    EXPECT_LT(msSince(start), 3000);
    // Reaching the limit only ends the wait; the speech itself is not stopped.
    EXPECT_EQ(SpeechGetVStatus(), 1);
}

TEST_F(SpeechApiTest, KeyEndsTheWaitAndStillReachesItsWidget)
{
    LoadSpeechApi();
    QLineEdit edit;
    edit.show();
    SpeechLog::simulateSpeaking(10000);
    // The timer can fire only because the wait keeps processing events.
    QTimer::singleShot(200, &edit, [&] { QTest::keyClick(&edit, Qt::Key_A); });
    const auto start = Clock::now();
    WaitWhileSpeaking(10);
    EXPECT_LT(msSince(start), 2000);
    EXPECT_EQ(edit.text(), ""); // held back during the wait …
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), "a"); // … and delivered afterwards
    EXPECT_FALSE(tv::ui::keyDownPending());
}

// The real speech module without a speech server: silent, never blocking, "not speaking".
TEST_F(SpeechApiTest, SpeechModuleWithoutServerStaysSilent)
{
    ::unsetenv("TAVREL_SPEECH_MODULE");
    ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + (root() / "none.sock").string()).c_str(), 1);
    // Keeps the client library from starting a server itself when the socket is absent; it has to
    // be in place before the load.
    tv::test::writeFile(configHome() / "speech-dispatcher" / "speechd.conf", "DisableAutoSpawn\n");
    // Only the speech bit counts; the braille module may be present or not.
    EXPECT_EQ(LoadSpeechApi() & 1, 0);

    EXPECT_EQ(SpeechGetStatus(kSpeechSetting, 28, 0), 1);
    EXPECT_EQ(SpeechGetStatus(kSpeechSetting, 20, 0), 5);
    EXPECT_EQ(SpeechCommand("SetSpeedToggle", 0, 0), 1);
    // The toggle raised the speed from 5 to 6, which is returned here as the old value; from 9 the
    // next toggle wraps round to 1.
    EXPECT_EQ(SpeechSetStatus(kSpeechSetting, 20, 9), 6);
    EXPECT_EQ(SpeechCommand("SetSpeedToggle", 0, 0), 1);
    EXPECT_EQ(SpeechGetStatus(kSpeechSetting, 20, 0), 1);

    const auto start = Clock::now();
    EXPECT_EQ(SpeakText(sj("受信しました").c_str(), 4, 1), 1);
    SpeakCharGuide("a", 0);
    SpeechBeep(2, 20, 0);
    StopSpeech();
    SpeakText("b", 4, 0);
    EXPECT_LT(msSince(start), 500);
    // The status may take a moment to settle, so it is polled for up to three seconds.
    EXPECT_TRUE(tv::ui::waitFor([] { return SpeechGetVStatus() == 0; }, 3000));
    WaitWhileSpeaking(10);
    // Still measured from the first call, so the bound covers the three seconds of polling plus
    // 500 ms for the rest.
    EXPECT_LT(msSince(start), 3500);
}

} // namespace
