/*
 * Exercises frame windows as the hub for commands: menu items, tool bar buttons, accelerators and
 * sent WM_COMMAND messages end in handlers that write to a shared log, and each test compares that
 * log with the expected order. TestView and TestFrame both handle command 100, which shows who is
 * asked first. Other tests follow view activation through splitters and nested frames, the pane
 * ids and widths of splitters, and the idle passes that keep tool bar buttons up to date.
 */
#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Idle.h"
#include "tests/platform/UiTest.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ModalTest.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <string>
#include <vector>

using namespace tv::ui;
using tv::cp::sj;

namespace {

// Each handler writes "<who>:<id>" into the shared log.
using Log = std::vector<std::string>;

// A view that logs its activation changes and command 100. It keeps only a reference to the log,
// so the log is declared before the frame that owns the views and outlives them.
class TestView : public QLineEdit, public View {
public:
    TestView(const char* name, Log& log) : m_name(name), m_log(log)
    {
        m_commands.on(100, [this] { m_log.push_back(m_name + ":100"); });
    }

    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override
    {
        m_log.push_back(m_name + (activate ? ":on" : ":off"));
        (void)activated;
        (void)deactivated;
        // The base class still gets the call, so logging does not replace the normal activation
        // work.
        View::OnActivateView(activate, activated, deactivated);
    }

private:
    std::string m_name;
    Log& m_log;
};

// A frame with one command for each case: 200 is plain, 201 has a handler but its update disables
// it, 202 gets a check mark and a new text from its update, and 300 to 309 share one range
// handler.
class TestFrame : public Frame {
public:
    explicit TestFrame(Log& log, Qt::WindowFlags flags = Qt::Window) : Frame(nullptr, flags), m_log(log)
    {
        for (UINT id : {100u, 200u, 201u, 202u})
            m_commands.on(id, [this, id] { m_log.push_back("frame:" + std::to_string(id)); });
        m_commands.onRange(300, 309, [this](UINT id) { m_log.push_back("frame:" + std::to_string(id)); });
        m_commands.onUpdate(201, [](CmdUI& ui) { ui.Enable(false); });
        m_commands.onUpdate(202, [](CmdUI& ui) {
            ui.SetCheck(1);
            ui.SetText(sj("確認済み"));
        });
    }

private:
    Log& m_log;
};

} // namespace

TEST(Frame, CommandsGoToTheActiveViewFirstAndDisabledOnesAreDropped)
{
    Log log;
    TestFrame frame(log);
    auto* view = new TestView("view", log);
    frame.setCentralWidget(view);

    // No view is active yet, so the frame answers 100 itself. After SetActiveView the same command
    // goes to the view, while 200, unknown to the view, falls through to the frame.
    SendMessage(&frame, WM_COMMAND, 100);
    frame.SetActiveView(view, false);
    SendMessage(&frame, WM_COMMAND, 100);
    SendMessage(&frame, WM_COMMAND, 200);
    // The id is in the low word and the 1 in the high word; the command must still be recognised
    // as 201 and dropped, so it leaves no log entry.
    SendMessage(&frame, WM_COMMAND, MAKEWPARAM(201, 1)); // disabled by its update handler
    SendMessage(&frame, WM_COMMAND, 305);
    EXPECT_EQ(log, (Log{"frame:100", "view:100", "frame:200", "frame:305"}));
}

TEST(Frame, UpdatePassSetsStateAndDisablesCommandsWithoutHandler)
{
    Log log;
    TestFrame frame(log);
    struct Case {
        UINT id;
        bool enabled;
        int check;
        std::string text;
    };
    const Case cases[] = {
        {200, true, 0, ""},
        {201, false, 0, ""},
        {202, true, 1, sj("確認済み")},
        {999, false, 0, ""}, // no handler anywhere
    };
    for (const Case& c : cases) {
        CmdUI ui(c.id);
        // The true asks for commands without a handler to be disabled, which is why 999 ends up
        // off. The same id passed with false below stays enabled.
        ui.DoUpdate(frame, true);
        EXPECT_EQ(ui.enabled, c.enabled) << c.id;
        EXPECT_EQ(ui.check, c.check) << c.id;
        EXPECT_EQ(ui.text, c.text) << c.id;
    }
    CmdUI kept(999);
    kept.DoUpdate(frame, false);
    EXPECT_TRUE(kept.enabled);
}

TEST(Frame, MenusFromTablesUpdateRouteAndShowPrompts)
{
    Log log;
    TestFrame frame(log);
    // The text before the line break is the status bar prompt; the part after it is the short tool
    // tip.
    frame.SetPromptTable({{200, sj("ファイルを開きます\n開く")}});
    // The empty entry becomes a separator and takes a place of its own, so 201 is item 2 and 999
    // is item 4.
    QMenuBar* bar = CreateMenuBar({
        {0, sj("ファイル(&F)"), {{200, sj("開く(&O)\tCtrl+O")}, {}, {201, "&Save"}, {202, "&Check"}, {999, "&None"}}},
    });
    // SetMenu returns the menu bar it replaces, and the frame had none so far.
    EXPECT_EQ(frame.SetMenu(bar), nullptr);
    ASSERT_TRUE(tv::test::showActive(frame));

    QMenu* menu = bar->actions().at(0)->menu();
    ASSERT_NE(menu, nullptr);
    menu->popup(frame.mapToGlobal(QPoint(0, 0)));
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[0]->text(), QStringLiteral("開く(&O)\tCtrl+O"));
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_FALSE(items[2]->isEnabled());
    EXPECT_TRUE(items[3]->isChecked());
    // The text comes from the update handler of 202, not from the table's "&Check", so the update
    // pass has run by now.
    EXPECT_EQ(items[3]->text(), QStringLiteral("確認済み"));
    EXPECT_FALSE(items[4]->isEnabled());

    items[0]->hover();
    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("ファイルを開きます"));
    items[0]->trigger();
    EXPECT_EQ(log, (Log{"frame:200"}));
    menu->hide();
    EXPECT_TRUE(frame.statusBar()->currentMessage().isEmpty());

    // A replaced menu goes back to the caller instead of being deleted.
    QPointer<QMenuBar> old = bar;
    QMenuBar* other = CreateMenuBar({{300, "&Go"}});
    EXPECT_EQ(frame.SetMenu(other), bar);
    QCoreApplication::processEvents();
    // The guarded pointer would be null had the frame deleted the bar. As the bar has no parent
    // any more, the caller must delete it.
    ASSERT_FALSE(old.isNull());
    EXPECT_EQ(bar->parent(), nullptr);
    delete bar;
}

TEST(Frame, AcceleratorsMatchTheExactModifiers)
{
    using namespace tv::keys;
    Log log;
    TestFrame frame(log);
    auto* edit = new QLineEdit;
    frame.setCentralWidget(edit);
    // Function key codes are consecutive, so VK_F1 + 5 is F6; VK_NEXT is Page Down. F6 alone and
    // F6 with Ctrl are separate entries, and Shift+F6 matches neither.
    frame.m_hAccelTable = CreateAcceleratorTable({
        {FVIRTKEY, VK_F1 + 5, 300},
        {FVIRTKEY | FCONTROL, VK_F1 + 5, 301},
        {FVIRTKEY | FALT, VK_NEXT, 302},
    });
    ASSERT_TRUE(tv::test::showActive(frame));
    edit->setFocus();

    tv::test::keyInto(frame, Qt::Key_F6);
    tv::test::keyInto(frame, Qt::Key_F6, Qt::ControlModifier);
    tv::test::keyInto(frame, Qt::Key_F6, Qt::ShiftModifier); // no entry
    tv::test::keyInto(frame, Qt::Key_PageDown, Qt::AltModifier);
    EXPECT_EQ(log, (Log{"frame:300", "frame:301", "frame:302"}));

    frame.setEnabled(false); // a disabled frame takes no keys
    tv::test::keyInto(frame, Qt::Key_F6);
    EXPECT_EQ(log.size(), 3u);
    frame.setEnabled(true);

    // Without a table F6 is no longer turned into a command, so the log keeps its three entries.
    frame.m_hAccelTable = nullptr;
    tv::test::keyInto(frame, Qt::Key_F6);
    EXPECT_EQ(log.size(), 3u);
}

TEST(Frame, ViewsAreToldOfActivationAndFocusActivatesThem)
{
    Log log;
    TestFrame frame(log);
    auto* splitter = new StaticSplitter(1, 2);
    auto* left = new TestView("left", log);
    auto* right = new TestView("right", log);
    splitter->CreateView(0, 0, left);
    splitter->CreateView(0, 1, right);
    frame.setCentralWidget(splitter);
    ASSERT_TRUE(tv::test::showActive(frame));
    // The first view took the focus and with it the activation.
    EXPECT_EQ(frame.GetActiveView(), left);
    EXPECT_EQ(log, (Log{"left:on"}));

    frame.SetActiveView(right, false); // the old view still hears of it
    // There is no "right:on": with false the new view becomes active without being told.
    EXPECT_EQ(log, (Log{"left:on", "left:off"}));
    EXPECT_EQ(frame.GetActiveView(), right);

    log.clear();
    // Focusing the view that is already active logs nothing. Focusing the left one logs the loss
    // first and the gain second.
    right->setFocus(); // already active
    left->setFocus();
    EXPECT_EQ(frame.GetActiveView(), left);
    EXPECT_EQ(log, (Log{"right:off", "left:on"}));

    int row = -1, col = -1;
    EXPECT_EQ(splitter->GetActivePane(&row, &col), left);
    EXPECT_EQ(col, 0);
    // Choosing a pane moves the keyboard focus as well as the activation.
    splitter->SetActivePane(0, 1);
    EXPECT_EQ(frame.GetActiveView(), right);
    EXPECT_TRUE(right->hasFocus());
}

TEST(Frame, AChildFrameKeepsItsOwnActiveView)
{
    Log log;
    TestFrame outer(log);
    auto* outerView = new TestView("outer", log);
    // The Qt::Widget flag makes the inner frame an ordinary child instead of a window of its own.
    auto* inner = new TestFrame(log, Qt::Widget);
    auto* innerView = new TestView("inner", log);
    inner->setCentralWidget(innerView);
    auto* splitter = new StaticSplitter(2, 1);
    splitter->CreateView(0, 0, outerView);
    splitter->CreateView(1, 0, inner);
    outer.setCentralWidget(splitter);
    ASSERT_TRUE(tv::test::showActive(outer));
    EXPECT_FALSE(inner->isWindow());

    // The focus change stops at the nearest frame: the inner one takes innerView as active and the
    // outer one keeps outerView.
    innerView->setFocus();
    EXPECT_EQ(inner->GetActiveView(), innerView);
    EXPECT_EQ(outer.GetActiveView(), outerView);
    EXPECT_EQ(parentFrame(innerView), inner);
}

TEST(Frame, StaticSplitterPanesCarryIdsAndFollowColumnInfo)
{
    StaticSplitter columns(1, 2);
    StaticSplitter rows(2, 1);
    for (StaticSplitter* s : {&columns, &rows}) {
        s->CreateView(0, 0, new QWidget);
        s->CreateView(s->GetRowCount() - 1, s->GetColumnCount() - 1, new QWidget);
    }
    EXPECT_EQ(GetDlgCtrlID(&columns), AFX_IDW_PANE_FIRST);
    // Pane ids start at 0xE900 and grow by 1 per column and 16 per row, so row 0, column 1 is
    // 0xE901 and row 1, column 0 is 0xE910.
    EXPECT_EQ(GetDlgCtrlID(columns.GetPane(0, 1)), 0xE901);
    EXPECT_EQ(GetDlgCtrlID(rows.GetPane(1, 0)), 0xE910);
    EXPECT_EQ(GetDescendantWindow(&columns, StaticSplitter::IdFromRowCol(0, 1)), columns.GetPane(0, 1));

    // The handle's width is added on top, which leaves exactly 400 pixels for the two panes to
    // share.
    columns.resize(400 + columns.handleWidth(), 300);
    columns.show();
    struct Case {
        int ideal, min, left;
    };
    // 130 fits and leaves 270 for the other pane. 5 is below the minimum of 10, so the pane
    // collapses to 0. 600 is more than there is, so it is cut to 400 and the other pane gets 0.
    for (const Case& c : {Case{130, 10, 130}, Case{5, 10, 0}, Case{600, 0, 400}}) {
        columns.SetColumnInfo(0, c.ideal, c.min);
        columns.RecalcLayout();
        int current = -1, min = -1;
        columns.GetColumnInfo(0, current, min);
        EXPECT_EQ(current, c.left) << c.ideal;
        EXPECT_EQ(min, c.min);
        columns.GetColumnInfo(1, current, min);
        EXPECT_EQ(current, 400 - c.left) << c.ideal;
    }
}

TEST(Frame, IdlePassesCountUpAndRestartAfterInputOrPostedMessages)
{
    std::vector<long> counts;
    // Returning true asks for another pass, so the handler runs with 0, 1 and 2 and then rests.
    SetIdleHandler([&](long count) {
        counts.push_back(count);
        return count < 2;
    });
    tv::test::waitFor([&] { return counts.size() >= 3; });
    EXPECT_EQ(counts, (std::vector<long>{0, 1, 2}));
    QTest::qWait(20);
    EXPECT_EQ(counts.size(), 3u) << "no pass after the handler asked for none";

    QWidget window;
    PostMessage(&window, WM_PMX_KICKIDLE);
    tv::test::waitFor([&] { return counts.size() >= 6; });
    EXPECT_EQ(counts, (std::vector<long>{0, 1, 2, 0, 1, 2}));

    ASSERT_TRUE(tv::test::showActive(window));
    // Showing the window causes passes of its own; the wait lets them run out and the second clear
    // drops them, so only the key press counts below.
    counts.clear();
    QTest::qWait(20);
    counts.clear();
    QTest::keyPress(window.windowHandle(), Qt::Key_A);
    tv::test::waitFor([&] { return counts.size() >= 3; });
    EXPECT_EQ(counts, (std::vector<long>{0, 1, 2}));

    // Not while a modal dialog runs; again after it.
    QDialog modal;
    tv::test::onModal<QDialog>([&](QDialog& shown) {
        counts.clear();
        QTest::keyPress(shown.windowHandle(), Qt::Key_B);
        QTest::qWait(20);
        shown.done(0);
    });
    modal.exec();
    EXPECT_TRUE(counts.empty());
    EXPECT_TRUE(tv::test::waitFor([&] { return counts.size() >= 3; }));
    // The handler refers to local variables of this test, so it must be removed before they go.
    SetIdleHandler({});
}

TEST(Frame, DefaultIdleUpdatesToolBarButtons)
{
    Log log;
    TestFrame frame(log);
    auto* bar = new QToolBar;
    frame.addToolBar(bar);
    // The 0 becomes a separator, which makes four actions with 999 as the last.
    LoadToolBar(bar, {200, 0, 201, 999}, {{200, sj("ファイルを開きます\n開く")}});
    ASSERT_EQ(bar->actions().size(), 4);
    frame.show();
    QAction* none = bar->actions().at(3);
    // No menu is opened here, so the buttons change only once an idle pass has updated them.
    EXPECT_TRUE(tv::test::waitFor([&] { return !none->isEnabled(); }));
    EXPECT_TRUE(bar->actions().at(0)->isEnabled());
    EXPECT_FALSE(bar->actions().at(2)->isEnabled());
    EXPECT_EQ(bar->actions().at(0)->toolTip(), QStringLiteral("開く"));

    bar->actions().at(0)->trigger();
    EXPECT_EQ(log, (Log{"frame:200"}));
}
