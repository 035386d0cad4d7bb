// The traffic commands' dial-up frame: preparing a connection (an active one, or dialling), the
// session notifications around it, and the hang-up after a command, with a fake /sys/class/net and
// fake pppd scripts.

#include "engine/core/Account.h"
#include "engine/core/RegValueReader.h"
#include "engine/api/Pvqs.h"
#include "engine/ui/Dialup.h"
#include "engine/ui/NotifyWindowList.h"
#include "platform/os/Paths.h"
#include "shared/SpeechApi.h"
#include "tests/engine/FakeDialup.h"
#include "tests/engine/NotifyRecorder.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QProgressDialog>
#include <QTimer>

#include <filesystem>

namespace fs = std::filesystem;
using tv::test::SpeechLog;

namespace {

// Fixture that joins the account code to a fake dial-up setup. SendAndReceive(), Send() and
// Receive() run for real, while window records the notification codes, SpeechLog the spoken texts
// and the fake scripts their calls.
class DialupTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the fake is built under root(); the speech log is
        // cleared last so that a test sees only its own texts.
        TavrelTest::SetUp();
        LoadSpeechApi();
        dialup = std::make_unique<FakeDialup>(root());
        account.SmtpAttestationPop = 0; // no pause between the runs
        EngineNotifyWindows().Add(&window);
        SpeechLog::clear();
    }
    void TearDown() override
    {
        // The list was given a pointer to a member of this fixture, so it is taken out before that
        // member is destroyed.
        EngineNotifyWindows().Remove(&window);
        // An empty source drops the test's lambda, which may refer to locals of the finished test.
        SetDisconnectModeSource({});
        FreeSpeechApi();
        TavrelTest::TearDown();
    }

    static void enableDialup(uint32_t value)
    {
        CRegValueReader settings(tv::reg::HKEY_CURRENT_USER);
        ASSERT_TRUE(settings.Create(tv::reg::kProductSettingsKey, nullptr, tv::reg::KEY_ALL_ACCESS));
        settings.WriteValue("DialupDlgEnable", &value, sizeof value, 1);
        settings.Close();
    }

    std::unique_ptr<FakeDialup> dialup;
    Receiver window;
    CAccount account; // no servers: both runs have nothing to do
};

TEST_F(DialupTest, WithoutDialupTheRunsStartAtOnce)
{
    struct Case {
        const char* name;
        uint32_t enabled;
        bool pppd;
    };
    // Dialling needs both the setting and an existing pppd: the first case lacks the setting, the
    // other two lack the program.
    for (const Case& c : {Case{"off", 0, true}, Case{"on, pppd missing", 1, false}, Case{"any value", 7, false}}) {
        SCOPED_TRACE(c.name);
        enableDialup(c.enabled);
        // Working on a copy keeps the good paths in the fake, so one case's missing pppd does not
        // carry over to the next.
        tv::ras::Paths p = dialup->paths;
        if (!c.pppd)
            p.pppd = (root() / "bin" / "missing").string();
        tv::ras::setPaths(p);
        window.codes.clear();
        EXPECT_EQ(account.SendAndReceive(), 0);
        EXPECT_EQ(window.codes, (std::vector<int>{PVQS_NOTIFY_SESSION_BEGIN, PVQS_NOTIFY_SESSION_END}));
        EXPECT_TRUE(PrepareConnection());
    }
    EXPECT_EQ(dialup->calls(), "") << "never dialled";
}

TEST_F(DialupTest, CancelledDiallingEndsTheSessionBeforeAnyRun)
{
    // With the servers filled in, a run would have work to do, so the silence checked below shows
    // that none was started.
    enableDialup(1);
    account.Smtp = "127.0.0.1";
    account.SmtpPort = 1; // never reached
    account.Pop = "127.0.0.1";
    account.PopUser = "taro";
    account.Poppass = "pw";
    // SendAndReceive() blocks while dialling, so the cancel is queued beforehand and fires from
    // the event loop that serves the progress dialog.
    QTimer::singleShot(200, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible())
                dialog->cancel();
    });
    EXPECT_EQ(account.SendAndReceive(), 0);
    EXPECT_EQ(window.codes, (std::vector<int>{PVQS_NOTIFY_SESSION_BEGIN, PVQS_NOTIFY_SESSION_END}));
    EXPECT_TRUE(SpeechLog::texts().empty()) << "no run started";
    EXPECT_EQ(dialup->calls(), "on\noff\n") << "the attempt is stopped";

    // Send only and receive only end the same way, without session notifications.
    window.codes.clear();
    // Dialling now fails by itself through the script's exit code, so no timer is needed to cancel
    // it; apply() puts the changed paths into use.
    dialup->paths.pon = dialup->script("pon", "exit 1");
    dialup->apply();
    EXPECT_EQ(CheckConnection(), 0);
    EXPECT_EQ(account.Send(), 0);
    EXPECT_EQ(account.Receive(), 0);
    EXPECT_TRUE(window.codes.empty());
    EXPECT_TRUE(SpeechLog::texts().empty());
}

TEST_F(DialupTest, AnActiveConnectionIsUsedAndHungUpAfterTheWait)
{
    enableDialup(1);
    dialup->connectionUp();
    EXPECT_EQ(CheckConnection(), 2);
    EXPECT_EQ(GetConnectionCount(), 1);
    // Mode 2 with a wait of 1; the wait adds the first spoken text, which is absent in the cases
    // with a wait of 0.
    SetDisconnectModeSource([] { return DisconnectMode{2, 1}; });
    QMainWindow main;
    main.show();
    bool disabledDuringWait = false;
    // Fires in the middle of the wait to catch the main window while it is locked; after the call
    // it must be enabled again.
    QTimer::singleShot(500, [&] { disabledDuringWait = !main.isEnabled(); });

    EXPECT_EQ(account.SendAndReceive(), 0);
    EXPECT_TRUE(disabledDuringWait);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(SpeechLog::texts(),
              (std::vector<std::string>{"切断 待機中", "ダイアルアップネットワークを切断しています", "切断しました"}));
    EXPECT_EQ(dialup->calls(), "off\n") << "no dialling, one hang-up";
    EXPECT_EQ(GetConnectionCount(), 0);
    EXPECT_EQ(window.codes, (std::vector<int>{PVQS_NOTIFY_SESSION_BEGIN, PVQS_NOTIFY_SESSION_END}));
}

TEST_F(DialupTest, HangUpOnlyForOneConnectionAndTheAskingMode)
{
    struct Case {
        const char* name;
        DisconnectMode mode;
        int connections;
        std::vector<std::string> spoken;
        const char* calls;
    };
    // A hang-up takes mode 2 and exactly one connection: the first three rows each break one
    // condition, with no connection, mode 1 or two connections, and the last meets both.
    const Case cases[] = {
        {"mode 2, nothing to hang up", {2, 0}, 0, {}, ""},
        {"mode 1 hangs up only at the end", {1, 0}, 1, {}, ""},
        {"two connections", {2, 0}, 2, {}, ""},
        {"mode 2", {2, 0}, 1, {"ダイアルアップネットワークを切断しています", "切断しました"}, "off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Connections that were not hung up stay in the fake folder. Without this reset, the two
        // left by the third case would still be counted in the fourth.
        fs::remove_all(dialup->net());
        fs::create_directories(dialup->net());
        // The log collects calls across cases, so it is removed to let calls() report this case
        // alone.
        fs::remove(dialup->log());
        if (c.connections > 0)
            dialup->connectionUp();
        if (c.connections > 1)
            dialup->connectionUp("ppp1");
        SetDisconnectModeSource([&c] { return c.mode; });
        SpeechLog::clear();
        // The account has no server, so sending does nothing itself and the speech and calls come
        // from the hang-up that follows.
        EXPECT_EQ(account.Send(), 0);
        EXPECT_EQ(SpeechLog::texts(), c.spoken);
        EXPECT_EQ(dialup->calls(), c.calls);
    }
    // A failing hang-up is reported.
    dialup->connectionUp();
    // The opening text is spoken before the outcome is known, so it appears here too; the script's
    // exit code 1 changes only the second text.
    dialup->paths.poff = dialup->script("poff", "exit 1");
    dialup->apply();
    SpeechLog::clear();
    HangUpDialup();
    EXPECT_EQ(SpeechLog::texts(),
              (std::vector<std::string>{"ダイアルアップネットワークを切断しています", "切断に失敗しました"}));
}

} // namespace
