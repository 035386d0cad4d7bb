// The main program: first start, a second start, reset, the accounts pane's keys and timer, zoom,
// the options dialog, a popup that cannot be made, and the end of a run.

#include "editor/VelEditView.h"
#include "main/AppSettings.h"
#include "main/Engine.h"
#include "main/ManualDlg.h"
#include "main/SortRules.h"
#include "mlwrite/MlWriteIds.h"
#include "main/OptionsDlg.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/SysColors.h"
#include "tests/main/ProgramFixture.h"
#include "tests/support/ModalTest.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QComboBox>
#include <QFileDialog>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSplitterHandle>
#include <QStatusBar>

#include <gmock/gmock.h>

#include <climits>

namespace fs = std::filesystem;
using namespace tv::reg;
using ::testing::ElementsAre;
using tv::cp::sj;
using tv::test::readFile;
using tv::test::SpeechLog;
using tv::test::writeFile;

namespace {
// Polls the condition for up to 5000 ms while Qt's event loop keeps running, so focus changes,
// timers and deferred deletions that the condition depends on can still arrive. Returns false when
// the time runs out, so callers wrap it in an assertion.
template <typename C>
bool waitFor(C c)
{
    return QTest::qWaitFor(c, 5000);
}
} // namespace

namespace {

// The engine fixture fixes one data folder per process (DataPath).
const fs::path& dataFolder() { return EngineDataFolder::instance().path(); }

// Opens the key for reading instead of creating it, so the question does not itself bring the key
// into being. An open that fails for another reason also counts as absent.
bool keyExists(const char* key)
{
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// Returns the value's raw bytes, whatever its type, so a binary value can be checked by length and
// copied into a struct. A missing key and a missing value both give an empty string.
std::string registryValue(const char* key, const char* name)
{
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    std::string data;
    // The first query passes no buffer and only learns the size; the second fills a string that
    // has been given exactly that size.
    if (RegQueryValueEx(h, name, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        RegQueryValueEx(h, name, nullptr, data.data(), &size);
    }
    RegCloseKey(h);
    return data;
}

TEST_F(ProgramTest, FirstStartOnAnEmptyProfileAsksForTheFirstAccount)
{
    const fs::path data = dataFolder();
    // The file exists before the first start and carries a line of its own, a comment. That line
    // lets the later prefix check tell a file that was added to from one that was overwritten.
    writeFile(data / "PmxCont.ini", "[Option]\r\nImeAuto=1\r\n; mine\r\n");
    std::string welcome;
    // The answer has to be registered before start(), because the welcome box opens inside
    // start(), which cannot return until somebody has clicked the button.
    answerModal([&](QWidget& box) {
        welcome = box.accessibleDescription().toStdString();
        click(box, CMessageDlg::kButton1);
    });
    ASSERT_EQ(start({}, false), CTAVRELApp::Start::Running);
    ASSERT_TRUE(modalsDone(1));

    EXPECT_EQ(spoken().front(), "TavRel");
    // The box's accessible description is checked as well as the speech log: one is what a screen
    // reader would find, the other what the program said by itself.
    EXPECT_THAT(welcome, ::testing::HasSubstr("まず はじめに ご使用になるメールアドレスを登録してください"));
    EXPECT_TRUE(said(tv::cp::toUtf8(sj("タヴレルを お買い上げいただきまして ありがとうございます \nまず はじめに "
                                       "ご使用になるメールアドレスを登録してください "))));
    EXPECT_EQ(frame()->windowTitle(), "Tavrel");
    EXPECT_TRUE(frame()->isMaximized());
    EXPECT_EQ(pane()->count(), 0);
    EXPECT_EQ(frame()->Splitter()->sizes().front(), 130);
    EXPECT_EQ(pluginGot("ctor"), 1); // the stand-in mail list lives in the right pane

    const std::string ini = readFile(data / "TAVREL.INI");
    EXPECT_THAT(ini, ::testing::HasSubstr("DspColorCount=3"));
    // The seed did not replace the user's file (the option block is written into it).
    EXPECT_THAT(readFile(data / "PmxCont.ini"), ::testing::StartsWith("[Option]\r\nImeAuto=1\r\n; mine\r\n"));
    EXPECT_EQ(readFile(data / "MlAddres.tpl"), readFile(tv::test::productDir() / "MlAddres.tpl"));

    // Without an account the arrow keys only tell what to do.
    SpeechLog::clear();
    pane()->setFocus();
    key(Qt::Key_Down);
    EXPECT_TRUE(said("メールアドレスがありません 環境メニューのメールアドレス設定を実行してください"));
}

// Compares the settings file, the user store and the mailbox ini byte for byte before and after a
// second process has run. The snapshots are taken once the first start has returned, so its own
// writes are already in them.
TEST_F(ProgramTest, ASecondStartRaisesTheFirstAndTouchesNothing)
{
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    const fs::path data = dataFolder();
    const std::string ini = readFile(data / "TAVREL.INI");
    const std::string store = readFile(tv::reg::userStorePath());
    const std::string mbxIni = readFile(data / "@MBX" / "MBX.ini");

    // A real second process is needed, since the first instance lives inside this test. The wait
    // uses qWaitFor rather than a blocking call because the first instance must keep handling
    // events in order to notice the second one.
    QProcess second;
    second.start(QStringLiteral(TAVREL_PROGRAM), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Counted in the running instance: exactly one activation, which shows that the second start
    // handed over to this window before it ended with code 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame()->ActivationCount() == 1; }, 2000));
    EXPECT_EQ(readFile(data / "TAVREL.INI"), ini);
    EXPECT_EQ(readFile(tv::reg::userStorePath()), store);
    EXPECT_EQ(readFile(data / "@MBX" / "MBX.ini"), mbxIni);
}

TEST_F(ProgramTest, ResetBeepsSpeaksAndRestoresTheDefaults)
{
    makeAccount("taro");
    {
        // Moves both settings away from the values expected after the reset: zoom 3 must become 0
        // and scheme 1 must become 2. Had they been left at their defaults, the checks below would
        // pass without any reset.
        tv::main::CAppSettings s;
        s.Load();
        s.zoomRate = 3;
        s.schemeNo = 1;
        s.Save();
    }
    // Creates the toolbar state key by hand, so that its disappearance after the reset proves a
    // deletion and not merely that it never existed.
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, tv::main::kCtrlBarStateKey, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    RegCloseKey(h);

    ASSERT_EQ(start({"--reset"}), CTAVRELApp::Start::Running);
    // ElementsAre fixes both the number and the order of the beeps. The speech is ordered too: the
    // reset message comes before the program name that an ordinary start speaks first.
    EXPECT_THAT(SpeechLog::beeps(), ElementsAre(std::pair{2, 50}, std::pair{1, 50}));
    const auto texts = spoken();
    // An assertion and not an expectation, because the two lines after it index into the vector.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "タヴレルを初期化しました");
    EXPECT_EQ(texts[1], "TavRel");
    EXPECT_EQ(app->Settings().zoomRate, 0);
    EXPECT_EQ(app->Settings().schemeNo, 2);
    EXPECT_THAT(readFile(dataFolder() / "TAVREL.INI"), ::testing::HasSubstr("DspColorNo=2"));
    EXPECT_FALSE(keyExists(tv::main::kCtrlBarKey));
}

TEST_F(ProgramTest, PaneKeysSpeakAndShowABoxOnce400msAfterTheLastMove)
{
    // Both mails go into box 1, and the spoken text must report them as two mails with one unread.
    // The last argument differs between them, 2 and 1, and only one of the two counts as unread.
    const std::string folder = makeAccount("taro");
    addMail(folder, 1, "a", 2);
    addMail(folder, 1, "b", 1);
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    ASSERT_EQ(pane()->count(), 6);
    pane()->setFocus();
    QTest::qWait(50);
    SpeechLog::clear();

    // The wait is the test's to end: a loaded machine cannot end it early.
    using namespace std::chrono_literals;
    EXPECT_EQ(pane()->SelectDelay(), 400ms);
    // Ends the wait on demand: a delay of 0 ms lets the pending selection show, then one hour is
    // put back so that the next move stays pending. The argument is the running total of show
    // commands since the start, not the number for this call.
    const auto showNow = [&](int shown) {
        pane()->SetSelectDelay(0ms);
        const bool ok = QTest::qWaitFor([&] { return pluginGot("pmx:0x997") == shown; }, 2000);
        pane()->SetSelectDelay(1h);
        return ok;
    };
    // With an hour's delay no timer can fire between two checks, so a count that has not moved
    // means the box is really still waiting, however slow the machine is.
    pane()->SetSelectDelay(1h);

    // The digit keys count from 1 and the rows from 0, so key 4 lands on row 3; below, key 1 gives
    // row 0 and key 3 gives row 2.
    key(Qt::Key_4); // the inbox
    EXPECT_EQ(pane()->currentRow(), 3);
    EXPECT_TRUE(said("受信ボックス\n 2 未読 1 "));
    EXPECT_TRUE(pane()->SelectPending());
    EXPECT_EQ(pluginGot("pmx:0x997"), 0);
    ASSERT_TRUE(showNow(1));

    // Two moves from row 3 to row 5. Each is spoken at once, but the second replaces the first
    // one's pending display, so the total goes from 1 to 2 and not to 3.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_TRUE(said("送信ボックス\n 0 "));
    EXPECT_TRUE(said("送信済みボックス\n 0 "));
    EXPECT_EQ(pluginGot("pmx:0x997"), 1); // neither move has shown its box
    ASSERT_TRUE(showNow(2));              // the last one shows, once
    // One more round of events gives a wrongly queued second display the chance to appear before
    // the total is checked again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane()->SelectPending());
    EXPECT_EQ(pluginGot("pmx:0x997"), 2);
    // Box numbers are not row numbers: the pane stands on row 5 while the selected box is 3. In
    // the same way the mails added to box 1 were read out on row 3.
    EXPECT_EQ(pane()->GetSelectedBox(), 3);

    // Each case starts from the row the one before it left, so the order matters. From row 5, Down
    // stays and speaks the bottom prefix, 1 jumps to row 0, Up stays there with the top prefix,
    // Escape speaks the selection again, 0 does nothing, and 3 goes to row 2. A null text means
    // that silence is expected.
    struct Case {
        Qt::Key key;
        const char* spoken;
        int row;
    } cases[] = {
        {Qt::Key_Down, "下端 送信済みボックス\n 0 ", 5}, {Qt::Key_1, "送受信", 0}, {Qt::Key_Up, "上端 送受信", 0},
        {Qt::Key_Escape, "ボックス選択 送受信", 0},      {Qt::Key_0, nullptr, 0}, // one account: no account entry
        {Qt::Key_3, "未開封メール一覧\n 1 ", 2},
    };
    for (const Case& c : cases) {
        SpeechLog::clear();
        key(c.key);
        EXPECT_EQ(pane()->currentRow(), c.row) << c.key;
        if (c.spoken)
            EXPECT_TRUE(said(c.spoken)) << c.spoken;
        else
            EXPECT_TRUE(spoken().empty());
    }
    // The item's spoken text is its accessible text.
    EXPECT_EQ(pane()->item(3)->data(Qt::AccessibleTextRole).toString().toStdString(), "受信ボックス\n 2 未読 1 ");

    // Tab goes over to the mail list.
    key(Qt::Key_Tab);
    // The focus may land on any child of the mail list, so the test asks for ancestry instead of
    // naming one widget. While no widget has the focus, isAncestorOf gets null and answers false,
    // and the wait goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame()->HostView()->isAncestorOf(QApplication::focusWidget()); }, 2000));
}

TEST_F(ProgramTest, SortingCommandsFollowTheStoreAfterItChanged)
{
    const std::string folder = makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    // Asks the frame through the same command update that menus and toolbar buttons use, so it
    // gives the state a user would see.
    auto enabled = [&](unsigned id) {
        tv::ui::CmdUI ui(id);
        ui.DoUpdate(*frame(), false);
        return ui.enabled;
    };
    EXPECT_FALSE(enabled(ID_SORT_RUN));
    EXPECT_FALSE(enabled(ID_SORT_ADD));
    {
        // Changes the store through a database object of the test's own, behind the running
        // program's back. The block ends that object's life before the frame is asked again.
        CMailDatabase db;
        ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        BoxRecord box{};
        std::strcpy(box.Name, "user");
        ASSERT_EQ(db.AddBox(box), 0);
        SortConditionRecord rule{};
        std::strcpy(rule.Query, "WHERE [Subject] Like '*x*'");
        rule.BoxID = 4;
        ASSERT_EQ(db.AddSortCondition(rule), 0);
    }
    EXPECT_FALSE(enabled(ID_SORT_RUN)); // the answer is kept between idle passes
    // This notice is what makes the frame drop its kept answer. Without it the commands would go
    // on showing the state from before the rule was added, as the line above checks.
    tv::ui::SendMessage(pane(), tv::ui::WM_PVQS_NOTIFY, PVQS_NOTIFY_DATA_CHANGED, 0);
    EXPECT_TRUE(enabled(ID_SORT_RUN));
    EXPECT_TRUE(enabled(ID_TB_SORT));
    EXPECT_TRUE(enabled(ID_SORT_ADD));
}

TEST_F(ProgramTest, ZoomKeysChangeBothPanesAndSpeakOnlyForRelativeSteps)
{
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    pane()->setFocus();
    QTest::qWait(50);
    struct Step {
        std::function<void()> act;
        int rate;
        const char* spoken; // null: nothing
    };
    // The steps form a chain, each starting at the rate the last one left: 0 to 1 by F6, 7 by
    // direct command, then F6 from the top wraps round to 0, Alt+PageUp goes to 7 and Alt+PageDown
    // back to 0. Only the direct choice is silent.
    const Step steps[] = {
        {[&] { key(Qt::Key_F6); }, 1, "拡大1"},
        {[&] { command(ID_ZOOM_FIRST + 7); }, 7, nullptr},
        {[&] { key(Qt::Key_F6); }, 0, "通常画面"},
        {[&] { key(Qt::Key_PageUp, Qt::AltModifier); }, 7, "拡大7"},
        {[&] { key(Qt::Key_PageDown, Qt::AltModifier); }, 0, "通常画面"},
    };
    for (const Step& step : steps) {
        SpeechLog::clear();
        step.act();
        EXPECT_EQ(app->Settings().zoomRate, step.rate);
        EXPECT_EQ(pane()->Zoom(), step.rate);
        // The rate is read in three places: the settings, the accounts pane and the mail list's
        // own answer. A step that reached only one of the panes would fail here.
        EXPECT_EQ(tv::ui::SendMessage(frame()->HostView()->MainControl(), tv::ui::WM_PMX_GETZOOM), step.rate);
        // ElementsAre demands exactly one utterance, so a rate spoken twice, once for each pane,
        // would fail as well.
        if (step.spoken)
            EXPECT_THAT(spoken(), ElementsAre(step.spoken));
        else
            EXPECT_TRUE(spoken().empty());
    }
    EXPECT_EQ(frame()->Splitter()->sizes().front(), 130); // zoom 0 keeps the pane at 130
}

TEST_F(ProgramTest, TheFocusedBoxIsFramedInEveryScheme)
{
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    ASSERT_GT(pane()->count(), 1);
    const QRect item = pane()->visualItemRect(pane()->item(0));
    const COLORREF system[2] = {tv::ui::sysColor(tv::ui::COLOR_WINDOW), tv::ui::sysColor(tv::ui::COLOR_WINDOWTEXT)};
    // Each pair is background, then text. The first follows the system's colours, and the other
    // two are black on white and white on black.
    const COLORREF schemes[][2] = {
        {system[0], system[1]}, {RGB(255, 255, 255), RGB(0, 0, 0)}, {RGB(0, 0, 0), RGB(255, 255, 255)}};
    for (const auto& scheme : schemes) {
        pane()->SetColors(scheme[0], scheme[1]);
        // The first item current but not selected, as after a dialog; its look with and without the focus.
        QImage looks[2];
        // The focus is really moved between the pane and the mail list, because the look under
        // test depends on hasFocus(). The bool serves as the index: looks[1] is the focused
        // picture and looks[0] the unfocused one.
        for (const bool focused : {true, false}) {
            QWidget* target = focused ? static_cast<QWidget*>(pane()) : frame()->HostView()->MainControl();
            target->setFocus();
            ASSERT_TRUE(waitFor([&] { return pane()->hasFocus() == focused; }));
            pane()->setCurrentRow(0, QItemSelectionModel::Clear);
            looks[focused] = pane()->viewport()->grab().toImage();
        }
        // The focus mark: pixels of the item that differ by 3:1 from its unfocused look, and from the
        // background, along at least twice the item's width.
        const qreal scale = looks[0].devicePixelRatio();
        int marked = 0;
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.left(); x <= item.right(); ++x) {
                const QPoint at = (QPointF(x, y) * scale).toPoint();
                const COLORREF on = tv::ui::fromQColor(looks[1].pixelColor(at));
                const COLORREF off = tv::ui::fromQColor(looks[0].pixelColor(at));
                // A pixel counts only if it passes both tests. A change visible against the
                // unfocused look but close to the background would not be seen as a frame, and a
                // text pixel that looks the same in both pictures is not a focus mark.
                marked += tv::ui::contrastRatio(on, off) >= tv::ui::kMarkContrast &&
                          tv::ui::contrastRatio(on, scheme[0]) >= tv::ui::kMarkContrast;
            }
        EXPECT_GE(marked, 2 * item.width() / 3) << std::hex << scheme[0];
    }
}

TEST_F(ProgramTest, TheMainWindowsFunctionKeysWorkWhileTheMailListHasTheFocus)
{
    // A sorting rule and a mail it moves, so that F4 has work.
    const std::string folder = makeAccount("taro");
    {
        CMailDatabase db;
        ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        BoxRecord box{};
        std::strcpy(box.Name, sj("仕事").c_str());
        ASSERT_EQ(db.AddBox(box), 0);
        std::string stored;
        // The rule's text is built by the program's own function, so the engine gets the form that
        // the rule dialog's code works with and not one written by hand.
        ASSERT_TRUE(tv::main::buildSortRuleText(tv::main::RuleField::From, "sender", stored));
        SortConditionRecord rule{};
        std::memcpy(rule.Query, stored.data(), stored.size());
        // Read after AddBox, which fills in the number; the record started out as zeros.
        rule.BoxID = box.BoxID;
        ASSERT_EQ(db.AddSortCondition(rule), 0);
    }
    addMail(folder, 1, "to sort");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    auto* control = dynamic_cast<CPmxFrame*>(frame()->HostView()->MainControl());
    ASSERT_NE(control, nullptr);
    pane()->setFocus();
    ASSERT_TRUE(waitFor([&] { return pane()->hasFocus(); }));
    key(Qt::Key_Tab); // over to the mail list: its keys replace the accounts pane's
    ASSERT_TRUE(waitFor([&] { return control->GetFirstPane()->hasFocus(); }));
    // The accelerator table must now differ from the accounts pane's. Otherwise the function keys
    // below would be tested with the pane's table, where they are known already.
    tv::ui::SendMessage(frame(), tv::ui::WM_PMX_NOTIFY, PMXN_MENUCHANGED, 0); // as the list reports its menu
    ASSERT_TRUE(frame()->m_hAccelTable);
    ASSERT_NE(frame()->m_hAccelTable, CActCtlView::Accelerators());

    // F4 runs the sorting rules: the result dialog reports the moved mail.
    answerModal([](QWidget& modal) { tv::test::closeModal(modal); });
    key(Qt::Key_F4);
    ASSERT_TRUE(modalsDone(1));
    // The count in the title is the single mail added above, so the title proves that the rule ran
    // and matched, not just that a dialog opened.
    EXPECT_EQ(modalTitle, "振り分け実行(1件 振り分けました)");
    // The dialog took the activation with it. The window has to be active again before setFocus,
    // since Qt only remembers the focus widget of an inactive window and gives it the focus later.
    frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
    control->GetFirstPane()->setFocus();
    ASSERT_TRUE(waitFor([&] { return control->GetFirstPane()->hasFocus(); }));

    // F1 lists Tavrel's own manuals from the product folder; without any, it says so.
    for (const bool shipped : {true, false}) {
        SCOPED_TRACE(shipped);
        if (!shipped) {
            const std::string none = (root() / "no manuals").string();
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\Directories", KEY_ALL_ACCESS, &key),
                      ERROR_SUCCESS);
            // The size given includes the string's closing zero, hence the + 1.
            RegSetValueEx(key, "Manual", REG_SZ, none.c_str(), DWORD(none.size() + 1));
            RegCloseKey(key);
        }
        std::vector<std::string> listed;
        std::string boxText;
        SpeechLog::clear();
        answerModal([&](QWidget& modal) {
            // One handler serves both passes. In the first the modal is the manual list and its
            // entries are collected; in the second it is a plain message box, the cast gives null,
            // and only the description is kept.
            if (auto* dialog = dynamic_cast<CManualDlg*>(&modal)) {
                auto* list = qobject_cast<QListWidget*>(tv::ui::GetDescendantWindow(dialog, CManualDlg::IDC_LIST));
                for (int i = 0; list && i < list->count(); ++i) {
                    std::string text;
                    dialog->GetItemText(CManualDlg::IDC_LIST, i, text);
                    listed.push_back(tv::cp::toUtf8(text));
                }
            }
            boxText = modal.accessibleDescription().toStdString();
            tv::test::closeModal(modal);
        });
        key(Qt::Key_F1);
        // The fixture's count runs on through the whole test: the sorting result was the first
        // dialog, so the manual list is the second and the message box the third.
        ASSERT_TRUE(modalsDone(shipped ? 2 : 3));
        EXPECT_EQ(modalTitle, "オンラインマニュアル");
        if (shipped) {
            EXPECT_THAT(listed, ::testing::UnorderedElementsAre("タヴレル 使い方", "タヴレル キー一覧"));
        } else {
            EXPECT_EQ(boxText, "オンラインマニュアルが見つかりません");
            EXPECT_TRUE(said("オンラインマニュアルが見つかりません"));
        }
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        control->GetFirstPane()->setFocus();
        ASSERT_TRUE(waitFor([&] { return control->GetFirstPane()->hasFocus(); }));
    }

    // F2 opens the address book over the main window.
    ASSERT_TRUE(waitFor([&] { return control->GetFirstPane()->hasFocus(); }));
    key(Qt::Key_F2);
    ASSERT_TRUE(waitFor([&] { return frame()->PopupOpen(); }));
    // The popup is closed by message, and the frame becomes usable again only when it has heard of
    // it, so both the popup's state and the enabled state are waited for.
    tv::ui::SendMessage(frame()->HostView()->PopupControl(), tv::ui::WM_CLOSE);
    EXPECT_TRUE(waitFor([&] { return !frame()->PopupOpen() && frame()->isEnabled(); }));
}

TEST_F(ProgramTest, OptionsDialogAppliesOnOkAndLeavesEverythingOnCancel)
{
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    // Fetches the mail list's current options by handing it the address of a local record to fill.
    // It asks the control itself, so it shows what is in force and not what the dialog or the
    // settings hold.
    auto option = [&] {
        PmxContOption o{};
        tv::ui::SendMessage(frame()->HostView()->MainControl(), tv::ui::WM_PMX_GETOPTION, 0,
                            reinterpret_cast<tv::ui::LPARAM>(&o));
        return o;
    };
    const PmxContOption before = option();

    // Changes both the scheme and the input method box before Cancel. Cancelling an untouched
    // dialog would prove nothing about the changes being dropped.
    answerModal([&](QWidget& dialog) {
        auto* combo = qobject_cast<QComboBox*>(tv::ui::GetDescendantWindow(&dialog, IDC_OPT_SCHEME));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 3);
        combo->setCurrentIndex(0);
        qobject_cast<QCheckBox*>(tv::ui::GetDescendantWindow(&dialog, IDC_OPT_IMEAUTO))->setChecked(!before.ImeAuto);
        click(dialog, tv::ui::IDCANCEL);
    });
    // Clears what the start sent to the control, so that the totals below count only what the
    // dialogs cause: 0 after Cancel, then 1 after OK.
    plugin->log.clear();
    SpeechLog::clear();
    command(ID_OPTIONS);
    ASSERT_TRUE(modalsDone(1));
    EXPECT_EQ(app->Settings().schemeNo, 2);
    EXPECT_EQ(option().ImeAuto, before.ImeAuto);
    EXPECT_EQ(pluginGot("pmx:0x985"), 0);
    EXPECT_TRUE(said("パス"));

    answerModal([&](QWidget& dialog) {
        // The combo's index is the scheme number, so index 1 must come back as schemeNo 1.
        qobject_cast<QComboBox*>(tv::ui::GetDescendantWindow(&dialog, IDC_OPT_SCHEME))->setCurrentIndex(1);
        qobject_cast<QCheckBox*>(tv::ui::GetDescendantWindow(&dialog, IDC_OPT_IMEAUTO))->setChecked(!before.ImeAuto);
        click(dialog, tv::ui::IDOK);
    });
    command(ID_OPTIONS);
    ASSERT_TRUE(modalsDone(2));
    EXPECT_EQ(app->Settings().schemeNo, 1);
    EXPECT_EQ(pluginGot("pmx:0x985"), 1);
    const PmxContOption after = option();
    // Only the option that was switched may differ. The caret option and the default path are
    // compared too, because the dialog sends back a whole record and could overwrite its
    // neighbours.
    EXPECT_EQ(after.ImeAuto, before.ImeAuto ? 0 : 1);
    EXPECT_EQ(after.FreeCaret, before.FreeCaret);
    EXPECT_STREQ(after.DefaultPath, before.DefaultPath);
    EXPECT_EQ(pane()->palette().color(QPalette::Base), QColor(255, 255, 255)); // scheme 1: white on black
}

TEST_F(ProgramTest, APopupDisablesTheFrameUntilItReportsItClosed)
{
    // A product folder whose shortcut book is the framework's test module.
    const fs::path product = root() / "product";
    // Builds a copy of the product folder out of links and leaves out only the shortcut book,
    // whose name is then linked to the test module. The popup thus writes to the same log as the
    // mail list, and the real folder stays untouched.
    fs::create_directories(product);
    for (const auto& entry : fs::directory_iterator(tv::test::productDir()))
        if (entry.path().filename() != "TvShList.so")
            fs::create_symlink(entry.path(), product / entry.path().filename());
    fs::create_symlink(PMX_TEST_PLUGIN, product / "TvShList.so");
    // Kept because the environment belongs to the process and outlives this test; the last line
    // puts the real folder back.
    const std::string realProduct = tv::test::productDir().string();
    ::setenv("TAVREL_PRODUCT_DIR", product.c_str(), 1);
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    pane()->setFocus();
    QTest::qWait(50);
    // The table in use before the popup. It must be gone while the popup is open, so that the main
    // window's keys do not act, and the same one must be back afterwards.
    const tv::ui::HACCEL accel = frame()->m_hAccelTable;
    ASSERT_TRUE(accel);

    command(ID_SHORTCUTBOOK);
    QWidget* popup = frame()->HostView()->PopupControl();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(pluginGot("ctor"), 2); // the mail list and the popup
    EXPECT_FALSE(frame()->isEnabled());
    EXPECT_FALSE(frame()->m_hAccelTable);
    plugin->log.clear();
    command(ID_ZOOM_FIRST + 2); // reaches the popup and the mail list
    // The total of 2 is one command for each of the two controls, since the log was emptied just
    // before.
    EXPECT_EQ(pluginGot("pmx:0x987"), 2);

    tv::ui::SendMessage(popup, tv::ui::WM_CLOSE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame()->isEnabled(); }, 3000));
    EXPECT_EQ(frame()->m_hAccelTable, accel);
    EXPECT_FALSE(frame()->PopupOpen());
    EXPECT_EQ(frame()->HostView()->PopupControl(), nullptr);
    ::setenv("TAVREL_PRODUCT_DIR", realProduct.c_str(), 1);
}

TEST_F(ProgramTest, AZoomStepOfTheMailListReachesThePaneAndIsSpoken)
{
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    SpeechLog::clear();
    // The command goes straight to the mail list's control and not to the frame, so the step has
    // to travel upwards: from the control to the settings, then to the accounts pane and the
    // speech.
    tv::ui::SendMessage(frame()->HostView()->MainControl(), tv::ui::WM_COMMAND, ID_PMX_ZOOMIN, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->Settings().zoomRate == 1; }, 2000));
    EXPECT_EQ(pane()->Zoom(), 1);
    EXPECT_TRUE(said("拡大1"));
}

TEST_F(ProgramTest, APopupThatCannotBeMadeLeavesTheFrameUsable)
{
    // The address book module exists without the control entry points.
    ::setenv("TAVREL_ADDRESSBOOK_MODULE", PMX_TEST_PLUGIN_BROKEN, 1);
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    pane()->setFocus();
    QTest::qWait(50);
    ASSERT_TRUE(frame()->m_hAccelTable);
    std::string text;
    // The frame is already disabled when the message appears, so the failure path has to undo what
    // opening a popup did: enable the frame and restore the key table. The checks after the dialog
    // cover both.
    answerModal([&](QWidget& box) {
        text = box.accessibleDescription().toStdString();
        EXPECT_FALSE(frame()->isEnabled());
        click(box, CMessageDlg::kButton1);
    });
    command(ID_ADDRESSBOOK);
    ASSERT_TRUE(modalsDone(1));
    EXPECT_THAT(text, ::testing::HasSubstr("dllファイルが欠落しています"));
    EXPECT_TRUE(frame()->isEnabled());
    EXPECT_FALSE(frame()->PopupOpen());
    EXPECT_EQ(frame()->m_hAccelTable, CActCtlView::Accelerators());
    ::unsetenv("TAVREL_ADDRESSBOOK_MODULE");
}

TEST_F(ProgramTest, ClosingSpeaksAndKeepsPlacementBarsAndSettings)
{
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    // The normal state must come before the geometry. The frame starts maximised, and the size
    // wanted here is that of the restored window.
    frame()->showNormal();
    frame()->setGeometry(40, 50, 700, 500);
    QTest::qWait(50);
    SpeechLog::clear();
    frame()->close();
    app->ExitInstance();
    EXPECT_EQ(spoken().front(), "メール 終わり");
    const std::string pos = registryValue(tv::main::kSettingsKey, "WindowPos");
    // The stored record is eleven 32-bit fields, 11 x 4 = 44 bytes. The length is asserted before
    // the copy, so memcpy cannot read past a shorter value.
    ASSERT_EQ(pos.size(), 44u);
    tv::main::WindowPlacement p;
    std::memcpy(&p, pos.data(), 44);
    EXPECT_EQ(p.length, 44);
    EXPECT_EQ(p.showCmd, tv::main::SW_SHOWNORMAL);
    EXPECT_EQ(p.right - p.left, 700);
    EXPECT_EQ(p.bottom - p.top, 500);
    EXPECT_FALSE(registryValue(tv::main::kCtrlBarStateKey, "State").empty());
    // The old instance must be gone before the next start() creates its own, and the registry is
    // then the only link between the two runs.
    app.reset();

    // The next start opens where the last one ended.
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    EXPECT_FALSE(frame()->isMaximized());
    EXPECT_EQ(frame()->geometry().width(), 700);

    // Maximised comes back maximised; minimised is forgotten (the next start opens maximised).
    struct Case {
        Qt::WindowState state;
        int32_t length, showCmd, flags;
    } cases[] = {
        {Qt::WindowMaximized, 44, tv::main::SW_SHOWMAXIMIZED, tv::main::WPF_RESTORETOMAXIMIZED},
        {Qt::WindowMinimized, 0, 0, 0},
    };
    // Each round closes the frame left by the previous round's start and ends by starting a new
    // one, so the second case begins with the window that the first one restored.
    for (const Case& c : cases) {
        frame()->setWindowState(c.state);
        QTest::qWait(50);
        frame()->close();
        app->ExitInstance();
        app.reset();
        const std::string saved = registryValue(tv::main::kSettingsKey, "WindowPos");
        ASSERT_EQ(saved.size(), 44u);
        std::memcpy(&p, saved.data(), 44);
        EXPECT_EQ(p.length, c.length) << c.state;
        EXPECT_EQ(p.showCmd, c.showCmd) << c.state;
        EXPECT_EQ(p.flags, c.flags) << c.state;
        ASSERT_EQ(start(), CTAVRELApp::Start::Running);
        EXPECT_TRUE(frame()->isMaximized()) << c.state;
    }
}

TEST_F(ProgramTest, AStoredPlacementIsFittedOntoTheScreenOrDroppedWhenNoneShowsIt)
{
    makeAccount("taro");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Right and bottom are computed as one past the last pixel, as a stored placement has them.
    // QRect::right() would give one less.
    const int r = available.left() + available.width(), b = available.top() + available.height();
    // The last four numbers are left, top, right and bottom. INT_MIN to INT_MAX gives a width that
    // does not fit into 32 bits, and 800 to 0 gives a negative one; both are dropped. From r - 10
    // to r + 790 is 800 wide with 10 pixels on the screen, which is enough for the window to be
    // fitted instead.
    const struct {
        tv::main::WindowPlacement stored;
        bool maximised; // dropped: no screen shows it, or it is damaged
    } cases[] = {
        {{44, 0, tv::main::SW_SHOWNORMAL, 0, 0, 0, 0, INT_MIN, 0, INT_MAX, 600}, true},
        {{44, 0, tv::main::SW_SHOWNORMAL, 0, 0, 0, 0, 0, INT_MIN, 800, INT_MAX}, true},
        {{44, 0, tv::main::SW_SHOWNORMAL, 0, 0, 0, 0, 900000, 900000, 900800, 900600}, true},
        {{44, 0, tv::main::SW_SHOWNORMAL, 0, 0, 0, 0, 800, 600, 0, 0}, true},
        // mostly off the screen, larger than it: fitted, all of it shown
        {{44, 0, tv::main::SW_SHOWNORMAL, 0, 0, 0, 0, r - 10, b - 10, r + 790, b + 590}, false},
        {{44, 0, tv::main::SW_SHOWNORMAL, 0, 0, 0, 0, 0, 0, 32767, 32767}, false},
        {{44, 0, tv::main::SW_SHOWNORMAL, 0, 0, 0, 0, available.left() - 790, available.top() - 590,
          available.left() + 10, available.top() + 10},
         false},
    };
    ASSERT_EQ(start(), CTAVRELApp::Start::Running); // the first start writes the installed settings
    stop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.left);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, tv::main::kSettingsKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        // Written as the raw bytes of the struct, in the same form that the program's own exit
        // leaves behind.
        RegSetValueEx(key, "WindowPos", REG_BINARY, &c.stored, sizeof c.stored);
        RegCloseKey(key);
        ASSERT_EQ(start(), CTAVRELApp::Start::Running);
        EXPECT_EQ(frame()->isMaximized(), c.maximised);
        EXPECT_GT(frame()->Splitter()->sizes().front(), 0);
        // The frame geometry includes the title bar and borders, so these too must lie inside the
        // available area, and not only the client part.
        const QRect shown = frame()->frameGeometry();
        EXPECT_TRUE(available.contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        stop();
    }
}

// The compose window of the product folder's module, opened from the accounts pane with some text typed.
QWidget* composeWindow()
{
    // Only visible windows count, so a window that has been closed but not yet deleted is no
    // longer found and the callers can test for null after a close.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle().startsWith(QString::fromUtf8("メール作成")))
            return w;
    }
    return nullptr;
}

TEST_F(ProgramTest, ClosingTheProgramGoesThroughTheComposeWindowsQuestion)
{
    const std::string folder = makeAccount("taro", sj("山田太郎"), "taro@example.jp");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    // Opens the compose window through the pane's command and types an address into whatever has
    // the focus. The first wait makes sure that a window and a focus widget exist, because the
    // second one follows the focus pointer.
    auto typeInCompose = [&] {
        pane()->setFocus();
        pane()->OnCmdMsg(ID_ACT_NEWMAIL, tv::ui::CN_COMMAND, nullptr, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([] { return composeWindow() && QApplication::focusWidget(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget()->window() == composeWindow(); }, 5000));
        EXPECT_FALSE(frame()->isEnabled());
        // Closed at once: the characters the editor still gathers count as typed.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hanako@example.jp"));
    };
    typeInCompose();

    // The window manager's close of the disabled frame: the compose window asks, and Cancel keeps both.
    auto choose = [](int id) {
        // Only registers the answer, so it must be called before the close that opens the
        // question. The click goes to the dialog's native window, which is why the button's centre
        // is mapped to dialog coordinates and the dialog has to be active first.
        tv::test::onModal<tv::ui::Dialog>([id](tv::ui::Dialog& d) {
            EXPECT_EQ(d.windowTitle(), QString::fromUtf8("作成終了の確認"));
            auto* button = qobject_cast<QAbstractButton*>(d.GetDlgItem(id));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return d.isActiveWindow(); }, 5000));
            QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {}, button->mapTo(&d, button->rect().center()));
        });
    };
    choose(4013); // キャンセル
    frame()->close();
    EXPECT_TRUE(frame()->isVisible());
    ASSERT_NE(composeWindow(), nullptr);
    // Cancel must not leave a half-made draft: the folder still holds no mail.
    EXPECT_TRUE(mails(folder).empty());

    // Keeping it as a draft lets the program end.
    choose(4014); // 下書きとして保存
    frame()->close();
    EXPECT_EQ(composeWindow(), nullptr);
    EXPECT_FALSE(frame()->isVisible());
    EXPECT_EQ(mails(folder).size(), 1u);
    app->ExitInstance();
    app.reset();

    // The session's end asks nothing and keeps what was typed as a draft.
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    typeInCompose();
    // No answer is registered here, so a question would have nobody to click it. The total of 2 is
    // the draft kept in the first run plus the one from this run.
    frame()->EndSession();
    EXPECT_EQ(composeWindow(), nullptr);
    EXPECT_FALSE(frame()->isVisible());
    EXPECT_EQ(mails(folder).size(), 2u);
}

TEST_F(ProgramTest, TheSessionsEndWhileTheComposeWindowRunsADialog)
{
    // The session manager closes the controls from inside a dialog the compose window runs on its
    // own stack: the attachment file dialog, its question on leaving. The dialog ends first, the
    // text is kept as a draft, and the window goes once its handler has returned.
    const std::string folder = makeAccount("taro", sj("山田太郎"), "taro@example.jp");
    const struct {
        const char* name;
        bool keepDrafts;
        bool question; // the leaving question is the dialog open
    } cases[] = {{"file dialog, no questions", true, false},
                 {"file dialog, questions allowed", false, false},
                 {"leaving question", true, true}};
    // The cases share one account folder, so the drafts add up: 1, 2 and 3 mails after the three
    // rounds.
    size_t drafts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(start(), CTAVRELApp::Start::Running);
        pane()->setFocus();
        pane()->OnCmdMsg(ID_ACT_NEWMAIL, tv::ui::CN_COMMAND, nullptr, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([] { return composeWindow() && QApplication::focusWidget(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget()->window() == composeWindow(); }, 5000));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hanako@example.jp"));
        // A guarded pointer, as the window is destroyed during the test: it turns null at that
        // moment, and that is what is waited for below.
        QPointer<QWidget> compose = composeWindow();
        bool closed = false;
        // Runs inside the open dialog, with the compose window's handler still on the stack
        // beneath it. When questions are allowed, the answer to the second dialog must be
        // registered first, because CloseControls does not return until it has been given.
        auto closeControls = [&](QWidget&) {
            if (!c.keepDrafts) // the window asks before it goes: keep the text as a draft
                tv::test::onModal<tv::ui::Dialog>([](tv::ui::Dialog& d) {
                    auto* button = qobject_cast<QAbstractButton*>(d.GetDlgItem(4014));
                    ASSERT_NE(button, nullptr);
                    ASSERT_TRUE(QTest::qWaitFor([&] { return d.isActiveWindow(); }, 5000));
                    QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {}, button->mapTo(&d, button->rect().center()));
                });
            closed = frame()->CloseControls(c.keepDrafts);
        };
        if (c.question) {
            tv::test::onModal<tv::ui::Dialog>(closeControls);
            // SendMessage returns only when the window's handler has, so the dialog has been
            // opened, dealt with by closeControls and ended by the time the next check is reached.
            tv::ui::SendMessage(compose, tv::ui::WM_CLOSE, 0, 0);
        } else {
            tv::test::onModal<QFileDialog>(closeControls);
            tv::ui::SendMessage(compose, tv::ui::WM_COMMAND, mlw::ID_ATTACH_INSERT, 0);
        }
        // The flag starts as false, so this also fails if the dialog never opened and the handler
        // never ran.
        EXPECT_TRUE(closed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return compose.isNull(); }, 5000));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(mails(folder).size(), ++drafts);
        stop();
    }
}

TEST_F(ProgramTest, AMissingMailListModuleIsShownAndSpoken)
{
    ::setenv("TAVREL_MAILLIST_MODULE", (dataFolder().parent_path() / "missing" / "TvMlList.so").c_str(), 1);
    makeAccount("taro");
    std::string text;
    // The box comes up during start(), before there is a usable window, so its answer has to be in
    // place beforehand. After the click the start reports a refusal.
    answerModal([&](QWidget& box) {
        text = box.accessibleDescription().toStdString();
        click(box, CMessageDlg::kButton1);
    });
    EXPECT_EQ(start({}, false), CTAVRELApp::Start::Refused);
    ASSERT_TRUE(modalsDone(1));
    EXPECT_THAT(text, ::testing::HasSubstr("dllファイルが欠落しています"));
    const auto texts = spoken();
    // The speech may hold other lines and more text around the message, so any utterance
    // containing it will do.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("dllファイルが欠落しています") != std::string::npos;
    }));
    app.reset();
}

TEST_F(ProgramTest, AccountAndBoxCommandsThroughTheRealWindows)
{
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    const intptr_t account = pane()->GetAccount();
    ASSERT_NE(account, 0);
    auto boxCount = [&] { return tv::main::Pvqs(account, PVQS_EV_BOXCOUNT); };
    auto text = [](intptr_t handle, int kind) {
        // An engine string of the handle.
        char buffer[256] = {};
        // The buffer is zeroed and the call is told of 255 of its 256 bytes, which leaves room for
        // a closing zero.
        tv::main::Pvqs(handle, PVQS_EV_GETSTRING, kind, reinterpret_cast<intptr_t>(buffer), 255);
        return std::string(buffer);
    };
    // Compares only the beginning of a row's text, so anything that follows the name does not
    // matter. Returns -1 when no row matches, which the steps use to show that a box is gone.
    auto paneRow = [&](const char* utf8) {
        for (int row = 0; row < pane()->count(); ++row) {
            if (pane()->item(row)->text().startsWith(QString::fromUtf8(utf8)))
                return row;
        }
        return -1;
    };
    auto select = [&](const char* utf8) {
        const int row = paneRow(utf8);
        ASSERT_GE(row, 0) << utf8;
        pane()->setCurrentRow(row);
    };
    // Registers the answer to a later question and clicks nothing itself: button 1 for yes, button
    // 2 for no.
    auto yes = [&](bool answer) {
        answerModal([answer](QWidget& box) { click(box, answer ? CMessageDlg::kButton1 : CMessageDlg::kButton2); });
    };
    auto run = [&](unsigned id) { pane()->OnCmdMsg(id, tv::ui::CN_COMMAND, nullptr, nullptr); };

    // The steps build on each other and cannot be reordered. The box count goes 3, 4, 4, 4, 4, 3
    // as one box is made, renamed, spared by No and then deleted. The accounts go from 1 to 2 and
    // back to 1; making one leaves the current account chosen, deleting it moves the pane to the
    // other.
    const struct Step {
        const char* name;
        unsigned command;
        const char* selected;         // the pane's item chosen first, or null
        std::function<void()> answer; // answers the dialogs the command opens
        std::function<bool()> done;   // what holds afterwards
    } steps[] = {
        {"new box", ID_ACT_NEWBOX, nullptr, [&] { answerBoxDialog(sj("仕事"), true); },
         [&] { return boxCount() == 4 && paneRow("仕事") >= 0; }},
        {"new box cancelled", ID_ACT_NEWBOX, nullptr, [&] { answerBoxDialog(sj("私用"), false); },
         [&] { return boxCount() == 4; }},
        {"rename", ID_ACT_RENAMEBOX, "仕事", [&] { answerBoxDialog(sj("私用"), true); },
         [&] { return paneRow("私用") >= 0 && paneRow("仕事") < 0; }},
        {"delete answered No", ID_ACT_DELBOX, "私用", [&] { yes(false); }, [&] { return boxCount() == 4; }},
        {"delete", ID_ACT_DELBOX, "私用", [&] { yes(true); },
         [&] { return boxCount() == 3 && paneRow("私用") < 0 && pane()->GetSelectedBox() == 3; }},
        {"optimise", ID_ACT_OPTIMIZE, nullptr, [&] { yes(true); }, [&] { return boxCount() == 3; }},
        {"change the account", ID_ACT_EDITACCOUNT, nullptr,
         [&] { answerAccountDialog([](QWidget& d) { setItemText(d, 1005, "Taro Yamada"); }, true); },
         [&] { return text(account, PVQS_STR_FROMNAME) == "Taro Yamada"; }},
        {"new account", ID_ACT_NEWACCOUNT, nullptr,
         [&] {
             answerAccountDialog(
                 [](QWidget& d) {
                     setItemText(d, 1005, sj("花子"));
                     setItemText(d, 1006, "hanako@example.jp");
                     setItemText(d, 1002, "pop.example.jp");
                     setItemText(d, 1001, "smtp.example.jp");
                     setItemText(d, 1003, "hanako");
                 },
                 true);
         },
         [&] { return tv::main::Pvqs(0, PVQS_EV_ACCOUNTCOUNT) == 2 && pane()->GetAccount() == account; }},
        {"delete the account", ID_ACT_DELACCOUNT, nullptr, [&] { yes(true); },
         [&] { return tv::main::Pvqs(0, PVQS_EV_ACCOUNTCOUNT) == 1 && pane()->GetAccount() != account; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.selected)
            select(s.selected);
        const int before = answered;
        // The answer comes before the command, which runs its dialog to the end before it returns.
        s.answer();
        run(s.command);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 5000));
        // The result is waited for, not read at once, because the pane may catch up with the
        // engine only after some events have been handled.
        EXPECT_TRUE(QTest::qWaitFor(s.done, 3000));
        EXPECT_GE(answered, before);
    }
}

TEST_F(ProgramTest, DraggingTheSplitBarKeepsTheWidthUntilTheNextZoom)
{
    makeAccount("taro");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    QTest::qWait(50); // the pane's activation has been handled
    CMainSplitter* splitter = frame()->Splitter();
    ASSERT_EQ(splitter->sizes().front(), 130);
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint from = handle->rect().center();
    // A real drag by mouse, press, move and release, since moving the bar by code would not show
    // that a user's drag is noticed.
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from + QPoint(80, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(80, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->Settings().autoSplit == 0; }, 2000));
    // The stored position must equal the width the splitter really took. The drag asks for 130 +
    // 80 = 210, but only more than 130 is demanded, as the splitter has the last word on the
    // width.
    EXPECT_EQ(app->Settings().splitPos, splitter->sizes().front());
    EXPECT_GT(app->Settings().splitPos, 130);
    command(ID_ZOOM_IN);
    // Any zoom step switches the automatic width on again, which ends the reign of the dragged
    // one.
    EXPECT_EQ(app->Settings().autoSplit, 1);
}

} // namespace

namespace {

// F1, then Enter on the first manual: without the editor product the manual opens in Tavrel's own
// speaking text window, which reads it aloud from its first line; Esc closes it.
TEST_F(ProgramTest, F1ThenEnterReadsTheManualInTavrelsOwnWindow)
{
    makeAccount("taro", "Taro", "taro@example.jp");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    pane()->setFocus();
    QTest::qWait(50);
    SpeechLog::clear();
    bool opened = false;
    std::string failure;
    answerModal([&](QWidget& modal) {
        auto* list = qobject_cast<QListWidget*>(tv::ui::GetDescendantWindow(&modal, CManualDlg::IDC_LIST));
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->count(), 0);
        list->setFocus();
        // A second answer, registered from within the first, in case Enter brings up an error box
        // on top of the list. It keeps the text, so that the assertion below can say why the
        // manual did not open.
        answerModal([&](QWidget& box) { // a failure to open is shown; never left waiting
            failure = box.accessibleDescription().toStdString();
            tv::test::closeModal(box);
        });
        QTest::keyClick(list, Qt::Key_Return);
        // Enter has ended the list only if it is hidden by now. If it is still open it is closed
        // here, because the F1 key press cannot return while it runs.
        opened = !modal.isVisible();
        if (!opened)
            tv::test::closeModal(modal);
    });
    key(Qt::Key_F1);
    ASSERT_TRUE(modalsDone(1));
    ASSERT_TRUE(opened) << "Enter opened the manual and ended the list; " << failure;
    CVelEditView* view = nullptr;
    // The text window is found through the focus: it must have taken the focus by itself for its
    // keys and speech to work.
    ASSERT_TRUE(waitFor([&] {
        view = dynamic_cast<CVelEditView*>(QApplication::focusWidget());
        return view != nullptr;
    }));
    EXPECT_TRUE(view->window()->windowTitle().startsWith(QString::fromUtf8("タヴレル ")));
    EXPECT_TRUE(view->Ctrl().ReadOnly());
    ASSERT_TRUE(waitFor([] {
        const auto texts = SpeechLog::texts();
        return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("タヴレル"); });
    })) << "the first line is read aloud";
    QWidget* window = view->window();
    QPointer<QWidget> guard(window);
    // Reading aloud takes a while, hence the longer limit of 30 seconds. Esc is sent only when the
    // reading is over, so that the key is tested for closing the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsCommandReady(false); }, 30000)) << "the reading ends";
    QTest::keyClick(view, Qt::Key_Escape);
    // The guard turns null when the window is destroyed, so a window that was merely hidden would
    // not pass.
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); })) << "Esc closes the window";
}

} // namespace
