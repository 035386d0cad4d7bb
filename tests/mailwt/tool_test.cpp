// The compose tool's run with the framework's test module standing in for the compose module: what
// reaches the compose control, the temporary body file, the failure box, and the desktop associations
// of the program.

#include "mailwt/MailWtApp.h"
#include "mailwt/core/DesktopLinks.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/Message.h"
#include "platform/ui/MessageBoxStyles.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxHost.h"
#include "shared/MessageDlg.h"
#include "tests/pmx/plugin/TestPmxPlugin.h"
#include "tests/support/ModalTest.h"
#include "tests/support/PmxTestHost.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/TestEnv.h"

#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>

namespace fs = std::filesystem;
using namespace tv::ui;
using tv::cp::sj;
using tv::test::readFile;
using tv::test::SpeechLog;
using tv::test::writeFile;

namespace {

// The run tests compare this handle with the active module, so repeated calls must yield the same
// one.
void* standIn() { return tv::test::PmxTestHost::loadModule(PMX_TEST_PLUGIN); }

TestPmxState& standInRecord()
{
    // The symbol is looked up through the module's handle, so the tests read the very record that
    // the compose control writes to, not a second copy of their own.
    const auto f = reinterpret_cast<PFN_TestPmxRecord>(::dlsym(standIn(), "TestPmxRecord"));
    return *f();
}

// Replaces the compose module with the test module through the loader that CServicePmxWinApp
// takes, and reads back from the module's record what the control was given.
class MailWtToolTest : public tv::test::TavrelTest {
protected:
    // The record lives in the loaded module and outlasts a single run, so log, mode, request and
    // body are emptied here before each use.
    void SetUp() override
    {
        TavrelTest::SetUp();
        // Must hold before standInRecord(), which resolves its symbol through this handle.
        ASSERT_NE(standIn(), nullptr);
        TestPmxState& r = standInRecord();
        r.log.clear();
        r.composeMode = 0;
        r.composeRequest.clear();
        r.composeBodyFile.clear();
        // The tool is expected to pass account 0, 0; starting from -1 shows that the values were
        // really sent and are not left over.
        r.composeAccount[0] = r.composeAccount[1] = -1;
    }

    // Runs the tool against the stand-in; during the run, `during` sees the control and its owner,
    // then the control is closed from the message loop.
    int runTool(const std::vector<std::string>& args, std::function<void(CPmxFrame*, QWidget*)> during = {})
    {
        CServicePmxWinApp app([] { return standIn(); });
        // The captures by reference are sound because InitInstance() below runs within this
        // function, so `during` outlives each call of the callback.
        app.onHandedOver = [&](CPmxFrame* control, QWidget* owner) {
            EXPECT_EQ(tv::pmx::activeModule(), standIn());
            if (during)
                during(control, owner);
            // The control must not go away while the tool is still inside the call that hands it
            // over, so closing waits for the next turn of the event loop. With the control as
            // context object, the timer is dropped if the control is destroyed first.
            QTimer::singleShot(0, control, [control] { tv::pmx::closeControl(standIn(), control); });
        };
        // Comes back once the control is closed; the result is the program's exit code, 0 after a
        // normal run.
        return app.InitInstance(args);
    }

    // Looks through all levels below the runtime folder and matches by name prefix, since the rest
    // of a temporary file's name is not known beforehand.
    std::vector<fs::path> tempFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(root() / "runtime"))
            if (e.path().filename().string().starts_with("TvMailWt-"))
                files.push_back(e.path());
        return files;
    }
};

// Both text files say "AUTO:", but only the one without "FILE:" gets mode 102; an attachment or a
// link gives 101, the mode with the window's questions.
TEST_F(MailWtToolTest, RequestModeAndBodyReachTheComposeControl)
{
    writeFile(root() / "auto.txm", "TO:ito@x.jp\r\nSUB:Hi\r\nAUTO:\r\n\r\nBody\r\n");
    writeFile(root() / "files.txm", "TO:ito@x.jp\r\nFILE:/etc/hostname\r\nAUTO:\r\nBody");
    const struct {
        std::vector<std::string> args;
        int mode;
        // Seven fields in the order to, cc, bcc, subject, attachments, body file, body text; index
        // 5 is therefore the body file.
        std::vector<std::string> request; // body file "*": a temporary file
        std::string body;                 // its content while the control read it
    } cases[] = {
        {{(root() / "auto.txm").string()}, 102, {"ito@x.jp", "", "", "Hi", "", "*", ""}, "Body\r\n"},
        {{"file://" + (root() / "files.txm").string()},
         101,
         {"ito@x.jp", "", "", "", "/etc/hostname", "*", ""},
         "Body"},
        {{"mailto:ito@x.jp?cc=a@x.jp&subject=%E4%BB%B6"},
         101,
         {"ito@x.jp", "a@x.jp", "", tv::cp::sj("件"), "", "", ""},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        // Called by hand for every case, so that the log and the speech checked below come from
        // this case's run alone.
        SetUp();
        // The temporary body file is gone as soon as the control has taken the request.
        bool bodyFileLeft = true;
        // bodyFileLeft starts as true, so a callback that never runs fails the check after the
        // run.
        ASSERT_EQ(runTool(c.args,
                          [&](CPmxFrame*, QWidget*) {
                              const auto& request = standInRecord().composeRequest;
                              // The size test protects the index. A request of another size gives
                              // false here and is caught by the assertion on seven fields below; a
                              // link has no body file and gives false as well.
                              bodyFileLeft = request.size() == 7 && !request[5].empty() && fs::exists(request[5]);
                          }),
                  0);
        EXPECT_FALSE(bodyFileLeft);
        const TestPmxState& r = standInRecord();
        EXPECT_EQ(r.composeMode, c.mode);
        EXPECT_EQ(r.composeAccount[0], 0);
        EXPECT_EQ(r.composeAccount[1], 0);
        // Has to stop the test on failure, because the loop indexes seven fields.
        ASSERT_EQ(r.composeRequest.size(), 7u);
        for (size_t i = 0; i < 7; ++i) {
            if (c.request[i] == "*") {
                EXPECT_EQ(fs::path(r.composeRequest[i]).parent_path(), root() / "runtime");
            } else {
                EXPECT_EQ(r.composeRequest[i], c.request[i]) << i;
            }
        }
        EXPECT_EQ(r.composeBodyFile, c.body);
        // Mode, account, request, in this order.
        std::vector<std::string> protocol;
        // Other log entries are dropped, so the comparison fixes the order of these three messages
        // and also that each came exactly once.
        for (const std::string& entry : r.log)
            if (entry == "pmx:0x99A" || entry == "pmx:0x99B" || entry == "pmx:0x99C")
                protocol.push_back(entry);
        EXPECT_EQ(protocol, (std::vector<std::string>{"pmx:0x99A", "pmx:0x99B", "pmx:0x99C"}));
        // No control may outlive the run.
        EXPECT_EQ(r.alive, 0);
        const auto texts = SpeechLog::texts();
        // Two entries at least, so that front() and back() exist and are different messages.
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts.front(), "メール作成");
        EXPECT_EQ(texts.back(), "作成 終わり");
        EXPECT_TRUE(tempFiles().empty());
        TearDown();
    }
}

TEST_F(MailWtToolTest, ComposeModuleThatCannotBeLoadedIsReported)
{
    writeFile(root() / "m.txm", "TO:abc\r\nBody");
    std::string text, title;
    // Has to be set up before InitInstance(), which shows the box and waits in it until this
    // handler closes it.
    tv::test::onModal<CMessageDlg>([&](CMessageDlg& box) {
        text = box.m_text;
        title = box.m_title;
        EXPECT_EQ(box.m_style, MB_ICONSTOP);
        tv::test::closeModal(box);
    });
    // A null handle from the loader plays the part of a module that failed to load; the exit code
    // is then 1 instead of 0.
    CServicePmxWinApp app([] { return static_cast<void*>(nullptr); });
    EXPECT_EQ(app.InitInstance({(root() / "m.txm").string()}), 1);
    // Both strings are filled only by the handler, so this also fails when no box appeared.
    EXPECT_EQ(text, sj("メールを作成することができません \nタヴレルを再インストールしてください"));
    EXPECT_EQ(title, sj("メール作成"));
    EXPECT_TRUE(tempFiles().empty());
}

// A clean desktop: no desktop session, the data and configuration folders of the test only.
void isolateDesktop(const fs::path& root)
{
    // xdg-mime chooses desktop-specific tools and files by such variables. The environment belongs
    // to the whole process and is inherited by the programs started from it, so it must be set
    // before the first query.
    for (const char* v : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                          "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
        ::unsetenv(v);
    ::setenv("XDG_DATA_DIRS", (root / "system-data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "system-config").c_str(), 1);
}

TEST_F(MailWtToolTest, AssociationsAreWrittenOnlyWhereNoOtherDefaultExists)
{
    using tv::mailwt::defaultDesktopEntry;
    isolateDesktop(root());
    // xdg-mime counts a default only when its desktop entry exists and its program runs.
    const fs::path apps = dataHome() / "applications";
    writeFile(apps / "other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n");
    writeFile(apps / "tvmailwt.desktop", "[Desktop Entry]\nType=Application\nName=Tavrel\nExec=" TVMAILWT_PROGRAM
                                         " %u\nMimeType=application/x-txm;x-scheme-handler/mailto;\n");
    // Gives the mail text type a default and leaves mailto without one, so registerAssociations()
    // may write and return mailto only.
    writeFile(configHome() / "mimeapps.list", "[Default Applications]\napplication/x-txm=other.desktop\n");
    EXPECT_EQ(tv::mailwt::registerAssociations(), (std::vector<std::string>{"x-scheme-handler/mailto"}));
    EXPECT_EQ(defaultDesktopEntry("x-scheme-handler/mailto"), "tvmailwt.desktop");
    EXPECT_EQ(defaultDesktopEntry("application/x-txm"), "other.desktop");
    EXPECT_NE(readFile(configHome() / "mimeapps.list").find("x-scheme-handler/mailto=tvmailwt.desktop\n"),
              std::string::npos);

    // "/INITIAL" registers and does nothing else: no compose module, no speech.
    fs::remove(configHome() / "mimeapps.list");
    // The loader is passed only to notice a call; the flag must still be false after the run.
    bool loaded = false;
    CServicePmxWinApp initial([&] {
        loaded = true;
        return standIn();
    });
    EXPECT_EQ(initial.InitInstance({"/initial"}), 0);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(SpeechLog::texts().empty());
    // With the list file removed, the type that belonged to other.desktop before is free and now
    // goes to the tool.
    EXPECT_NE(readFile(configHome() / "mimeapps.list").find("application/x-txm=tvmailwt.desktop\n"), std::string::npos);

    // The program writes them at every start.
    fs::remove(configHome() / "mimeapps.list");
    // Runs the built program itself as a child process, which inherits the isolated desktop
    // variables and thus writes to the test's folders.
    QProcess program;
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    auto env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the program start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TVMAILWT_PROGRAM), {QStringLiteral("/INITIAL")});
    // Stops the test if the program is still running after 30 seconds, as its exit code means
    // nothing until it has ended.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const std::string written = readFile(configHome() / "mimeapps.list");
    for (const char* type : {"application/x-txm", "x-scheme-handler/mailto"}) {
        // Checks the written line as well as the answer to a lookup, since an entry in the file
        // alone does not prove that it takes effect.
        EXPECT_NE(written.find(std::string(type) + "=tvmailwt.desktop\n"), std::string::npos) << written;
        EXPECT_EQ(defaultDesktopEntry(type), "tvmailwt.desktop") << type;
    }
}

} // namespace
