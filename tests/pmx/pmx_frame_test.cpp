// The control framework through a real plug-in module (tests/pmx/plugin) and the stand-in host.

#include "platform/codepage/CodePage.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Placement.h"
#include "platform/ui/SysColors.h"
#include "pmx/PmxEditView.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxHost.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxSplitter.h"
#include "pmx/PmxTitleBar.h"
#include "shared/PmxButton.h"
#include "tests/platform/UiTest.h"
#include "tests/pmx/plugin/TestPmxPlugin.h"
#include "tests/support/PmxTestHost.h"
#include "tests/support/SpeechTest.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

using namespace tv::ui;
using tv::cp::sj;
using tv::pmx::PmxOpenResult;
using tv::test::PmxTestHost;
using tv::test::waitFor;

namespace {

// Opens controls from real modules inside a PmxTestHost and looks at them from three sides: their
// windows and message answers, the host's list of notifications, and the plug-in's own record,
// reached through rec. A module is loaded once per path and kept, so its record outlives a test;
// SetUp resets it and TearDown waits until no control is left. A frame-mode control also takes
// over the process-wide active module, and its placement goes to the registry, where the next open
// reads it. Tests therefore depend on closing what they opened.
void* module(const char* path)
{
    static std::map<std::string, void*> loaded;
    // A new path gets a null entry first. A load that fails leaves it null, so the next call tries
    // again and does not return a remembered failure.
    void*& m = loaded[path];
    if (!m)
        m = PmxTestHost::loadModule(path);
    return m;
}

void* plugin() { return module(PMX_TEST_PLUGIN); }

// The default argument is evaluated at each call and loads the main plug-in when needed. The
// module must export TestPmxRecord, because the looked-up pointer is called straight away.
TestPmxState& rec(void* m = plugin()) { return *reinterpret_cast<PFN_TestPmxRecord>(::dlsym(m, "TestPmxRecord"))(); }

// Finds an exact entry anywhere in the log, without regard to order or count. A test that expects
// a second equal entry has to clear the log in between.
bool logged(const std::string& entry, void* m = plugin())
{
    const auto& log = rec(m).log;
    return std::find(log.begin(), log.end(), entry) != log.end();
}

bool notified(const PmxTestHost& host, unsigned code, LPARAM value)
{
    const auto& n = host.notifications;
    return std::find(n.begin(), n.end(), std::make_pair(code, value)) != n.end();
}

// The lookup goes by pane id, so the result is null when the client is something other than a
// list, such as the splitter or the edit view.
QAbstractItemView* listOf(CPmxFrame* control)
{
    return dynamic_cast<QAbstractItemView*>(GetDescendantWindow(control, AFX_IDW_PANE_FIRST));
}

// A view-mode control in the shown host, its list focused and the host's active view.
CPmxFrame* openFocusedInPane(PmxTestHost& host)
{
    // The host has to be the active window first, because a widget in an inactive window does not
    // receive the focus.
    if (!tv::test::showActive(host))
        return nullptr;
    CPmxFrame* control = host.open(plugin(), 0);
    if (!control)
        return nullptr;
    QAbstractItemView* list = listOf(control);
    list->setFocus();
    // The host learns of its active view through the focus change, so waiting for that covers
    // both. Callers get null when it does not happen in time.
    return waitFor([&] { return host.GetActiveView() == list; }) ? control : nullptr;
}

class PmxTest : public tv::test::SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        ASSERT_NE(plugin(), nullptr) << ::dlerror();
        // The two modules have separate records, and a test that stops halfway would leave its
        // settings to the next one. The alive count is not reset: TearDown has to see the true
        // number, and a reset would hide a leaked control.
        for (void* m : {plugin(), module(PMX_TEST_PLUGIN_NOLOOP)}) {
            rec(m).log.clear();
            rec(m).resourceId = 6001;
            rec(m).failClient = false;
            rec(m).splitClient = false;
            rec(m).editClient = false;
        }
    }
    void TearDown() override
    {
        // Every control is gone once the deferred deletions ran.
        EXPECT_TRUE(waitFor([] { return rec().alive == 0 && rec(module(PMX_TEST_PLUGIN_NOLOOP)).alive == 0; }));
        SpeechTest::TearDown();
    }
};

} // namespace

TEST_F(PmxTest, ViewModeFillsThePaneAndClosingReportsAfterwardsAndIgnoresLateMessages)
{
    PmxTestHost host;
    ASSERT_TRUE(tv::test::showActive(host));
    CPmxFrame* control = host.open(plugin(), 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget(), host.pane());
    EXPECT_TRUE(waitFor([&] { return control->geometry() == host.pane()->rect(); }));
    EXPECT_EQ(SendMessage(control, WM_PMX_ISVIEW), 1);
    EXPECT_EQ(SendMessage(control, WM_PMX_ISFRAME), 0);
    EXPECT_EQ(SendMessage(control, WM_PMX_GETACTIVEVIEW), reinterpret_cast<LRESULT>(listOf(control)));
    EXPECT_EQ(tv::pmx::activeModule(), nullptr); // a view-mode control never takes the module over
    // The report may come after open has returned, hence the wait. Its value tells the mode, 0 for
    // a view and 1 for a frame.
    ASSERT_TRUE(waitFor([&] { return notified(host, PMXN_CREATED, 0); }));

    host.pane()->resize(300, 200);
    EXPECT_EQ(control->size(), QSize(300, 200));

    host.close(plugin(), control);
    EXPECT_EQ(host.notifications.back(), std::make_pair(unsigned(PMXN_CLOSED), LPARAM(0)));
    rec().log.clear();
    // No events may be processed between the close and this message. The control is waiting for
    // its deferred deletion, and running the event loop here would leave the pointer dangling.
    SendMessage(control, WM_PMX_SETZOOM, 3); // deleted later: still a window, but closed
    EXPECT_TRUE(rec().log.empty());
    // No placement is written for a view-mode control.
    tv::reg::HKEY key = nullptr;
    EXPECT_NE(tv::reg::RegOpenKeyEx(tv::reg::HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\PmxTestPlugin\\Settings", 0,
                                    tv::reg::KEY_READ, &key),
              tv::reg::ERROR_SUCCESS);
}

TEST_F(PmxTest, FrameModeIsAnOwnedPopupThatHoldsTheActiveModuleUntilItCloses)
{
    PmxTestHost host;
    ASSERT_TRUE(tv::test::showActive(host));
    // The value is compared and not dereferenced. A made-up module in this place shows that
    // closing brings back the previous one, where a plain reset to null would fail the check.
    void* before = reinterpret_cast<void*>(0x1234);
    tv::pmx::setActiveModule(before);
    CPmxFrame* control = host.open(plugin(), 2); // any nonzero mode is frame mode
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->IsFrameMode(), 2);
    EXPECT_TRUE(control->isWindow());
    EXPECT_EQ(control->parentWidget(), nullptr);
    ASSERT_NE(control->windowHandle(), nullptr);
    // The owner is set on the window handle and there is no parent widget. That is what lets the
    // popup stay enabled while the host is disabled, and still belong to it.
    EXPECT_EQ(control->windowHandle()->transientParent(), host.windowHandle());
    EXPECT_EQ(tv::pmx::activeModule(), plugin());
    EXPECT_FALSE(host.isEnabled());
    EXPECT_TRUE(control->isEnabled()); // disabling the owner does not disable the popup
    EXPECT_EQ(control->windowTitle(), QStringLiteral("テスト"));
    ASSERT_TRUE(waitFor([&] { return notified(host, PMXN_CREATED, 1); }));

    SendMessage(control, WM_CLOSE);
    EXPECT_EQ(tv::pmx::activeModule(), before);
    EXPECT_EQ(host.notifications.back(), std::make_pair(unsigned(PMXN_CLOSED), LPARAM(1)));
    EXPECT_TRUE(host.isEnabled());
    // The host's accelerators have to be its own again after the close, or its keys would still be
    // looked up in a table that belongs to the closed control.
    EXPECT_EQ(host.m_hAccelTable, host.ownAccel());
    tv::pmx::setActiveModule(nullptr);

    // The placement went to the module's profile key.
    tv::reg::HKEY key = nullptr;
    ASSERT_EQ(tv::reg::RegOpenKeyEx(tv::reg::HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\PmxTestPlugin\\Settings", 0,
                                    tv::reg::KEY_READ, &key),
              tv::reg::ERROR_SUCCESS);
    // The buffer is zeroed and its last byte is kept out of the size, so the text stays terminated
    // whatever length was stored.
    char text[128] = {};
    tv::reg::DWORD size = sizeof text - 1;
    EXPECT_EQ(tv::reg::RegQueryValueEx(key, "WindowPos", nullptr, text, &size), tv::reg::ERROR_SUCCESS);
    tv::reg::RegCloseKey(key);
    int v[10];
    EXPECT_TRUE(CPmxFrame::ParsePlacement(text, v)) << text;
}

TEST_F(PmxTest, TheStatusBarCarriesTheIndicatorPanesOfTheControl)
{
    rec().indicators = {0, kTestCmd};
    PmxTestHost host;
    host.show();
    CPmxFrame* control = host.open(plugin(), 1);
    // SetUp does not touch the indicators, so the test clears them itself. Otherwise the frames of
    // later tests would get these panes too.
    rec().indicators.clear();
    ASSERT_NE(control, nullptr);
    auto* pane = qobject_cast<QLabel*>(tv::ui::GetDescendantWindow(control->statusBar(), kTestCmd));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->text(), QString::fromUtf8("テストします"));
    EXPECT_EQ(pane->accessibleName(), pane->text());
    SendMessage(control, WM_CLOSE);
    tv::pmx::setActiveModule(nullptr);
}

TEST_F(PmxTest, PlacementTextRoundTripAndAMinimisedPlacementOpensNormal)
{
    // The second number is the show command, with 2 for minimised and 3 for maximised. The last
    // four are left, top, right and bottom, so 10:20:410:320 means a window of 400 by 300, the
    // size expected from the stored placement below.
    const int values[10] = {2, 3, -1, -1, -1, -1, 10, 20, 410, 320};
    const std::string text = CPmxFrame::FormatPlacement(values);
    EXPECT_EQ(text, "2:3:-1:-1:-1:-1:10:20:410:320");
    int back[10];
    ASSERT_TRUE(CPmxFrame::ParsePlacement(text, back));
    EXPECT_TRUE(std::equal(values, values + 10, back));
    // The text must hold exactly ten numbers and nothing else. The cases are no number, three,
    // eleven, a letter in place of the tenth, a trailing blank, one more than the largest int, and
    // a negative number far below the smallest.
    for (const char* bad : {"", "1:2:3", "1:1:1:1:1:1:1:1:1:1:1", "1:1:1:1:1:1:1:1:1:x", "1:1:1:1:1:1:1:1:1:1 ",
                            "1:1:1:1:1:1:1:1:1:2147483648", "1:1:1:1:1:1:1:1:1:-99999999999999999999"})
        EXPECT_FALSE(CPmxFrame::ParsePlacement(bad, back)) << bad;

    tv::reg::HKEY key = nullptr;
    ASSERT_EQ(tv::reg::RegCreateKeyEx(tv::reg::HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\PmxTestPlugin\\Settings",
                                      tv::reg::KEY_ALL_ACCESS, &key),
              tv::reg::ERROR_SUCCESS);
    const std::string minimised = "0:2:-1:-1:-1:-1:10:20:410:320";
    // The size includes the terminating NUL, as a string value in the registry is expected to
    // have.
    tv::reg::RegSetValueEx(key, "WindowPos", tv::reg::REG_SZ, minimised.c_str(),
                           static_cast<tv::reg::DWORD>(minimised.size() + 1));
    tv::reg::RegCloseKey(key);
    PmxTestHost host;
    host.show();
    CPmxFrame* control = host.open(plugin(), 1);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->isMinimized());
    EXPECT_EQ(control->size(), QSize(400, 300));
    // Minimising the control minimises the host.
    SendMessage(control, WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_TRUE(waitFor([&] { return host.isMinimized(); }));
    SendMessage(control, WM_CLOSE);

    // Saved while maximised: opens maximised.
    ASSERT_EQ(tv::reg::RegCreateKeyEx(tv::reg::HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\PmxTestPlugin\\Settings",
                                      tv::reg::KEY_ALL_ACCESS, &key),
              tv::reg::ERROR_SUCCESS);
    const std::string maximised = "2:3:-1:-1:-1:-1:10:20:410:320";
    tv::reg::RegSetValueEx(key, "WindowPos", tv::reg::REG_SZ, maximised.c_str(),
                           static_cast<tv::reg::DWORD>(maximised.size() + 1));
    tv::reg::RegCloseKey(key);
    // The host was minimised along with the first control, so it is brought back before another
    // one is opened over it.
    host.showNormal();
    control = host.open(plugin(), 1);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isMaximized());
    SendMessage(control, WM_CLOSE);

    // A rectangle beyond the numbers or off every screen counts as no placement: normal, not maximised.
    for (const char* damaged : {"2:3:-1:-1:-1:-1:0:0:-2147483648:100", "2:3:0:0:0:0:-2147483648:0:2147483647:100",
                                "2:3:0:0:0:0:900000:900000:900400:900300", "2:3:0:0:0:0:410:320:10:20"}) {
        // The four rectangles fail for different reasons. The first has its right edge far left of
        // its left edge, the second is 4294967295 wide, which overflows an int, the third lies
        // beyond the screens, and the fourth is turned round, with right 10 before left 410. Each
        // asks for show command 3, so an opened maximised window would reveal that the damaged
        // text was used.
        SCOPED_TRACE(damaged);
        ASSERT_EQ(tv::reg::RegCreateKeyEx(tv::reg::HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\PmxTestPlugin\\Settings",
                                          tv::reg::KEY_ALL_ACCESS, &key),
                  tv::reg::ERROR_SUCCESS);
        tv::reg::RegSetValueEx(key, "WindowPos", tv::reg::REG_SZ, damaged,
                               static_cast<tv::reg::DWORD>(std::strlen(damaged) + 1));
        tv::reg::RegCloseKey(key);
        control = host.open(plugin(), 1);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(tv::pmx::showCommand(), 1);
        EXPECT_FALSE(control->isMaximized());
        SendMessage(control, WM_CLOSE);
    }

    // One mostly off the screen, or larger than it, is fitted onto it: all of it shown.
    const QRect available = host.screen()->availableGeometry();
    // QRect::right() is the last column inside, so a left edge at right() - 9 leaves 10 columns on
    // the screen. The right edge at right() + 391 makes the width 400, and the same sum downwards
    // makes the height 300.
    const std::string offScreen =
        "2:1:0:0:0:0:" + std::to_string(available.right() - 9) + ":" + std::to_string(available.bottom() - 9) + ":" +
        std::to_string(available.right() + 391) + ":" + std::to_string(available.bottom() + 291);
    for (const std::string& stored :
         {offScreen, std::string("2:1:0:0:0:0:0:0:32767:32767"), std::string("2:1:0:0:0:0:-390:-290:10:10")}) {
        SCOPED_TRACE(stored);
        ASSERT_EQ(tv::reg::RegCreateKeyEx(tv::reg::HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\PmxTestPlugin\\Settings",
                                          tv::reg::KEY_ALL_ACCESS, &key),
                  tv::reg::ERROR_SUCCESS);
        tv::reg::RegSetValueEx(key, "WindowPos", tv::reg::REG_SZ, stored.c_str(),
                               static_cast<tv::reg::DWORD>(stored.size() + 1));
        tv::reg::RegCloseKey(key);
        control = host.open(plugin(), 1);
        ASSERT_NE(control, nullptr);
        // The frame geometry includes the window's border and title, so the caption has to be on
        // the screen as well and not just the contents.
        EXPECT_TRUE(available.contains(control->frameGeometry()))
            << control->frameGeometry().x() << "," << control->frameGeometry().y();
        SendMessage(control, WM_CLOSE);
    }
    tv::pmx::setActiveModule(nullptr);
}

TEST_F(PmxTest, WithoutAStoredPlacementAFrameOpensAtAReadingSizeCentredOnItsOwner)
{
    // The size is three quarters of the screen: 1600 by 1000 gives 1200 by 750, centred at (200,
    // 125). In the third case the owner's centre (1400, 850) would put the frame at (800, 475),
    // too far right and down, so it is pulled back to (400, 250). In the last the minimum of 1300
    // by 900 wins, and the negative position that follows from the owner's centre becomes (0, 0).
    const QRect screen(0, 0, 1600, 1000);
    const struct {
        QRect owner;
        QSize minimum;
        QRect placed;
    } cases[] = {
        {QRect(0, 0, 1600, 1000), QSize(300, 100), QRect(200, 125, 1200, 750)},
        {QRect(), QSize(300, 100), QRect(200, 125, 1200, 750)},                    // no owner: the screen's centre
        {QRect(1200, 700, 400, 300), QSize(300, 100), QRect(400, 250, 1200, 750)}, // kept on the screen
        {QRect(0, 0, 400, 300), QSize(1300, 900), QRect(0, 0, 1300, 900)},         // the zoom needs more
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::ui::readingPlacement(screen, c.owner, c.minimum), c.placed) << c.owner.x() << "," << c.owner.y();
    // A screen that does not begin at 0 shows that its origin is added: 800 by 600 gives 600 by
    // 450, and the margins of 100 and 75 go on top of (100, 50).
    EXPECT_EQ(tv::ui::readingPlacement(QRect(100, 50, 800, 600), QRect(), QSize()), QRect(200, 125, 600, 450));

    // A real frame: no stored placement, so the reading size; closing stores the placement used next.
    PmxTestHost host;
    ASSERT_TRUE(tv::test::showActive(host));
    CPmxFrame* control = host.open(plugin(), 1);
    ASSERT_NE(control, nullptr);
    const QRect available = host.screen()->availableGeometry();
    // The minimum size can exceed three quarters of a small screen, so the expected size is
    // widened the same way as the placement itself.
    EXPECT_EQ(control->size(), (available.size() * 3 / 4).expandedTo(control->minimumSizeHint()));
    EXPECT_TRUE(available.contains(control->geometry()));
    // This size is chosen by the test and not by the placement rule, so meeting it again after
    // reopening shows that the stored value was used.
    control->resize(500, 400);
    SendMessage(control, WM_CLOSE);
    control = host.open(plugin(), 1);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->size(), QSize(500, 400));
    SendMessage(control, WM_CLOSE);
    tv::pmx::setActiveModule(nullptr);
}

TEST_F(PmxTest, AcceleratorsAreTranslatedBeforeTheFocusedList)
{
    PmxTestHost host;
    host.show();
    CPmxFrame* control = host.open(plugin(), 1);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(tv::test::showActive(*control));
    QAbstractItemView* list = listOf(control);
    ASSERT_TRUE(waitFor([&] { return list->hasFocus(); }));
    // The first row is made current so that a key reaching the list would be seen: Ctrl+End would
    // move it to row 2.
    list->setCurrentIndex(list->model()->index(0, 0));

    tv::test::keyInto(*control, Qt::Key_End, Qt::ControlModifier); // the list would go to its last row
    EXPECT_TRUE(logged("cmd:40001:accel"));
    EXPECT_EQ(list->currentIndex().row(), 0);
    // The flag outlives the command itself. It stays set after the accelerator and is cleared by
    // the menu command further down.
    EXPECT_TRUE(control->IsAccelCommand());

    // A menu item gives the same command, not flagged as an accelerator.
    rec().log.clear();
    QAction* item = control->GetMenu()->actions().value(0)->menu()->actions().value(0);
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(logged("cmd:40001:menu"));
    EXPECT_FALSE(control->IsAccelCommand());

    SendMessage(control, WM_CLOSE);
    tv::pmx::setActiveModule(nullptr);
}

TEST_F(PmxTest, AModuleWithoutTheLoopEntryPointsFallsBackToTheApplicationsHandling)
{
    void* noLoop = module(PMX_TEST_PLUGIN_NOLOOP);
    ASSERT_NE(noLoop, nullptr);
    // The loop entry points are optional. A module counts as able to make controls without them,
    // and both pointers are simply null.
    const tv::pmx::PmxEntryPoints e = tv::pmx::lookUpEntryPoints(noLoop);
    EXPECT_TRUE(e.canMakeControls());
    EXPECT_EQ(e.PreTransMessage, nullptr);
    EXPECT_EQ(e.IdlePmx, nullptr);

    PmxTestHost host;
    host.show();
    CPmxFrame* control = host.open(noLoop, 1);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(tv::pmx::activeModule(), noLoop);
    ASSERT_TRUE(tv::test::showActive(*control));
    ASSERT_TRUE(waitFor([&] { return listOf(control)->hasFocus(); }));
    tv::test::keyInto(*control, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(logged("cmd:40001:accel", noLoop));
    QTest::qWait(20); // idle passes run through the application's own handler
    SendMessage(control, WM_CLOSE);
    EXPECT_EQ(tv::pmx::activeModule(), nullptr);
}

TEST_F(PmxTest, AModuleLackingAControlEntryPointIsRefusedLikeAMissingOne)
{
    PmxTestHost host;
    // The result starts as Opened, the one value that would be wrong here, so a refusal that
    // forgets to set it is noticed.
    PmxOpenResult result = PmxOpenResult::Opened;
    void* broken = module(PMX_TEST_PLUGIN_BROKEN);
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(tv::pmx::lookUpEntryPoints(broken).canMakeControls());
    EXPECT_EQ(host.open(broken, 1, nullptr, &result), nullptr);
    EXPECT_EQ(result, PmxOpenResult::MissingModule);
    EXPECT_EQ(host.open(nullptr, 0, nullptr, &result), nullptr);
    EXPECT_EQ(result, PmxOpenResult::MissingModule);
    // A refusal must come before the host is disabled or told of a control, otherwise it would
    // stay locked with nothing open to release it.
    EXPECT_TRUE(host.isEnabled());
    EXPECT_TRUE(host.notifications.empty());
}

TEST_F(PmxTest, AWindowThatCannotBeMadeLeavesNoControlBehind)
{
    PmxTestHost host;
    struct Case {
        const char* what;
        int mode;
        unsigned resourceId;
        bool failClient;
    };
    for (const Case c : {Case{"frame mode without resources", 1, 0, false},
                         Case{"frame mode, no client", 1, 6001, true}, Case{"view mode, no client", 0, 6001, true}}) {
        // The record has to be set before open, because the control's constructor reads the
        // resource id and OnCreateClient reads the failure flag.
        rec().resourceId = c.resourceId;
        rec().failClient = c.failClient;
        PmxOpenResult result = PmxOpenResult::Opened;
        EXPECT_EQ(host.open(plugin(), c.mode, nullptr, &result), nullptr) << c.what;
        EXPECT_EQ(result, PmxOpenResult::NoWindow) << c.what;
        EXPECT_EQ(rec().alive, 0) << c.what; // freed at once, and only once
        EXPECT_EQ(tv::pmx::activeModule(), nullptr) << c.what;
    }
    EXPECT_TRUE(host.notifications.empty());
    // A control whose window was never made is freed by delPmxCtrl.
    auto make = reinterpret_cast<PFN_newPmxCtrl>(::dlsym(plugin(), "newPmxCtrl"));
    // The entry point is called directly, so the control object exists without any window.
    CPmxFrame* unused = make(0);
    ASSERT_NE(unused, nullptr);
    EXPECT_EQ(rec().alive, 1);
    // With no window there is no deferred deletion to wait for, and the count is checked straight
    // after the call.
    host.close(plugin(), unused);
    EXPECT_EQ(rec().alive, 0);
}

TEST_F(PmxTest, ZoomAndColourRequestsAreClampedAndZoomCommandsSpeakAndReport)
{
    PmxTestHost host;
    host.show();
    PmxContInfo info;
    info.flags[0] = 1;
    CPmxFrame* control = host.open(plugin(), 0, &info);
    ASSERT_NE(control, nullptr);
    const struct {
        WPARAM sent;
        LRESULT zoom;
    } zooms[] = {{9, 7}, {WPARAM(-2), 0}, {3, 3}};
    for (const auto& z : zooms) {
        SendMessage(control, WM_PMX_SETZOOM, z.sent);
        EXPECT_EQ(SendMessage(control, WM_PMX_GETZOOM), z.zoom) << z.sent;
    }
    const struct {
        WPARAM sent;
        LRESULT set;
    } sets[] = {{5, 2}, {WPARAM(-1), 0}, {1, 1}};
    PmxColorPair pair{0x00FFFFFF, 0};
    for (const auto& s : sets) {
        SendMessage(control, WM_PMX_SETCOLORS, s.sent, reinterpret_cast<LPARAM>(&pair));
        EXPECT_EQ(SendMessage(control, WM_PMX_GETCOLORSET), s.set) << s.sent;
    }
    // The title bar hides from its border level (BoderTitleBar, 2 by default) on.
    ASSERT_NE(control->GetTitleBar(), nullptr);
    SendMessage(control, WM_PMX_SETZOOM, 1);
    EXPECT_TRUE(control->GetTitleBar()->isVisibleTo(control));
    SendMessage(control, WM_PMX_SETZOOM, 2);
    EXPECT_FALSE(control->GetTitleBar()->isVisibleTo(control));

    // Zoom commands wrap around, speak the level and tell the host.
    SendMessage(control, WM_PMX_SETZOOM, 7);
    tv::test::SpeechLog::clear();
    // Going in from 7, the top level, wraps to 0, spoken as the normal screen; going out from 0
    // wraps back to 7. Both levels must also reach the host, as the notifications show.
    SendMessage(control, WM_COMMAND, ID_PMX_ZOOMIN);
    EXPECT_EQ(SendMessage(control, WM_PMX_GETZOOM), 0);
    SendMessage(control, WM_COMMAND, ID_PMX_ZOOMOUT);
    EXPECT_EQ(SendMessage(control, WM_PMX_GETZOOM), 7);
    EXPECT_EQ(tv::test::SpeechLog::texts(), (std::vector<std::string>{"通常画面", "拡大7"}));
    EXPECT_TRUE(notified(host, PMXN_ZOOM, 0));
    EXPECT_TRUE(notified(host, PMXN_ZOOM, 7));

    // Quiet zoom: nothing spoken, the host is still told.
    info.flags[2] = PMXC2_QUIETZOOM;
    SendMessage(control, WM_PMX_SETCONTINFO, 0, reinterpret_cast<LPARAM>(&info));
    tv::test::SpeechLog::clear();
    // The host was already told of level 0 above, so the list is emptied; otherwise the old entry
    // would satisfy the check below.
    host.notifications.clear();
    SendMessage(control, WM_COMMAND, ID_PMX_ZOOMIN);
    EXPECT_TRUE(tv::test::SpeechLog::texts().empty());
    EXPECT_TRUE(notified(host, PMXN_ZOOM, 0));
    host.close(plugin(), control);
}

TEST_F(PmxTest, MenuAcceleratorsAndToolBarAreHandedToTheHostAndCommandsComeBack)
{
    PmxTestHost host;
    CPmxFrame* control = openFocusedInPane(host);
    ASSERT_NE(control, nullptr);
    QAbstractItemView* list = listOf(control);
    EXPECT_TRUE(waitFor([&] { return notified(host, PMXN_VIEWACTIVE, reinterpret_cast<LPARAM>(list)); }));

    EXPECT_EQ(SendMessage(control, WM_PMX_LOADMENU, 0, reinterpret_cast<LPARAM>(host.defaultMenu())), 1);
    EXPECT_EQ(host.GetMenu(), host.defaultMenu()); // filled in place, never swapped
    ASSERT_EQ(host.defaultMenu()->actions().size(), 1);
    EXPECT_EQ(host.defaultMenu()->actions()[0]->text(), QStringLiteral("ファイル(&F)"));
    // The pointer travels as a plain integer, so it is first cast to Frame, the type meant for the
    // receiver. The address of a base class can differ from that of the whole object.
    EXPECT_EQ(SendMessage(control, WM_PMX_TAKEACCEL, 0, reinterpret_cast<LPARAM>(static_cast<Frame*>(&host))), 1);
    EXPECT_NE(host.m_hAccelTable, nullptr);
    EXPECT_EQ(SendMessage(control, WM_PMX_LOADTOOLBAR, 0, reinterpret_cast<LPARAM>(host.toolBar())), 1);
    EXPECT_EQ(host.toolBar()->actions().size(), 3);

    char text[256];
    EXPECT_EQ(SendMessage(control, WM_PMX_GETCMDTEXT, ID_PMX_LEAVE, reinterpret_cast<LPARAM>(text)), 1);
    EXPECT_EQ(std::string(text), sj("メール一覧に戻ります"));
    // An unknown command answers 0 and also empties the buffer, so a caller who ignores the answer
    // does not show the text of the previous command.
    EXPECT_EQ(SendMessage(control, WM_PMX_GETCMDTEXT, 12345, reinterpret_cast<LPARAM>(text)), 0);
    EXPECT_EQ(text[0], '\0');

    // The host's menu item reaches the control through the active view.
    host.defaultMenu()->actions()[0]->menu()->actions()[0]->trigger();
    EXPECT_TRUE(logged("cmd:40001:menu"));
    // The control took the command, so the host must not have handled it a second time.
    EXPECT_TRUE(host.commands.empty());
    PmxCmdMsg cmd{kTestCmd, CN_COMMAND, nullptr, nullptr};
    // The menu item above left the same entry in the log, so it is cleared before the command is
    // sent as a message.
    rec().log.clear();
    EXPECT_EQ(SendMessage(control, WM_PMX_CMDMSG, 0, reinterpret_cast<LPARAM>(&cmd)), 1);
    EXPECT_TRUE(logged("cmd:40001:menu"));
    host.close(plugin(), control);
}

TEST_F(PmxTest, TheCurrentRowStandsOutInEveryColourSetFocusedOrNot)
{
    PmxTestHost host;
    CPmxFrame* control = openFocusedInPane(host);
    ASSERT_NE(control, nullptr);
    QAbstractItemView* list = listOf(control);
    list->setCurrentIndex(list->model()->index(1, 0));
    const QRect current = list->visualRect(list->model()->index(1, 0));
    const QRect other = list->visualRect(list->model()->index(2, 0));
    // Rectangles are in logical units and the grabbed image in device pixels, so the point is
    // scaled first: at a ratio of 2 the point (4, 10) is read at (8, 20).
    auto colourAt = [&](const QImage& image, QPoint at) {
        return tv::ui::fromQColor(image.pixelColor((QPointF(at) * image.devicePixelRatio()).toPoint()));
    };
    for (int set = 0; set < 3; ++set) {
        SCOPED_TRACE(set);
        SendMessage(list, WM_PMX_VIEWSETCOLOR, set, 0);
        for (const bool focused : {true, false}) {
            if (focused) {
                list->setFocus();
            } else {
                // The focus goes to the host itself, which leaves the list with a current row but
                // without the focus.
                host.setFocus();
            }
            ASSERT_TRUE(waitFor([&] { return list->hasFocus() == focused; }));
            const QImage image = list->viewport()->grab().toImage();
            // The left margin of the row (no text there), at its edge and in its middle, against the
            // rows around it.
            const COLORREF rows = colourAt(image, QPoint(4, other.center().y()));
            const double edge = tv::ui::contrastRatio(colourAt(image, QPoint(4, current.top())), rows);
            const double middle = tv::ui::contrastRatio(colourAt(image, QPoint(4, current.center().y())), rows);
            EXPECT_GE(std::max(edge, middle), tv::ui::kMarkContrast) << (focused ? "focused" : "unfocused");
        }
    }
}

// What the screen reader is told comes from the focused object alone: a dialog that saves and puts
// back the reader's mode flags around its run (as the choice dialogs do) leaves nothing behind.
TEST_F(PmxTest, TheScreenReaderStateFollowsTheFocusWhateverTheModeFlagsSay)
{
    PmxTestHost host;
    CPmxFrame* control = openFocusedInPane(host);
    ASSERT_NE(control, nullptr);
    QAbstractItemView* list = listOf(control);
    // An answer of 1 means that the focused object speaks for itself, and 0 that reading is left
    // to the screen reader.
    auto speaks = [] { return SpeechGetStatus(kSpeechFocusSpeaks, 0, 0); };
    // Reaching the wanted focus is not enough: the look at popups is queued, so pending events are
    // run once more before the state is read.
    auto settle = [](const std::function<bool()>& done) {
        EXPECT_TRUE(waitFor(done));
        QCoreApplication::processEvents(); // the queued look at popups
    };
    settle([&] { return list->hasFocus(); });
    EXPECT_EQ(speaks(), 1) << "the list speaks its rows";

    // A dialog whose choice speaks, run between a set and a restore of the flags that the list's
    // own focus handling interleaves with.
    {
        // The flags are saved while the list has the focus, and the list changes them itself when
        // it loses it. Restoring them later therefore puts back a value that no longer fits, and
        // the state checked afterwards must not depend on it.
        const intptr_t previous = SpeechSetStatus(kSpeechModeFlags, 0x2000008, 0);
        QDialog choice(&host);
        QPushButton button(QStringLiteral("差出人に返信"), &choice);
        CPmxButton speaking;
        speaking.Attach(&button);
        choice.show();
        choice.activateWindow();
        button.setFocus();
        settle([&] { return button.hasFocus(); });
        EXPECT_EQ(speaks(), 1) << "the choice speaks itself";
        choice.hide();
        SpeechSetStatus(kSpeechModeFlags, previous, 0);
    }
    host.activateWindow();
    list->setFocus();
    settle([&] { return list->hasFocus(); });
    EXPECT_EQ(speaks(), 1);

    // A menu over the list, then an ordinary dialog and a message box: the screen reader's.
    QMenu menu(&host);
    menu.addAction(QStringLiteral("オプション"));
    menu.popup(host.mapToGlobal(QPoint(10, 10)));
    settle([&] { return menu.isVisible() && QApplication::activePopupWidget() == &menu; });
    EXPECT_EQ(speaks(), 0) << "a menu is open";
    menu.hide();
    settle([&] { return !QApplication::activePopupWidget(); });
    EXPECT_EQ(speaks(), 1) << "the menu closed over the list";
    for (bool messageBox : {false, true}) {
        std::unique_ptr<QDialog> dialog;
        if (messageBox)
            dialog = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("削除の確認"),
                                                   QStringLiteral("選択中のメールを削除します"),
                                                   QMessageBox::Yes | QMessageBox::No, &host);
        else
            dialog = std::make_unique<QDialog>(&host);
        // An ordinary dialog needs a field to take the focus, whereas the message box has its own
        // buttons. The field belongs to the dialog and is freed with it.
        QWidget* field = messageBox ? nullptr : new QLineEdit(dialog.get());
        dialog->show();
        dialog->activateWindow();
        if (field)
            field->setFocus();
        settle([&] { return dialog->isAncestorOf(QApplication::focusWidget()); });
        EXPECT_EQ(speaks(), 0) << (messageBox ? "message box" : "ordinary dialog");
        dialog->hide();
    }
}

TEST_F(PmxTest, TheListSpeaksFocusMovesSelectionEdgesAndEscape)
{
    PmxTestHost host;
    CPmxFrame* control = openFocusedInPane(host);
    ASSERT_NE(control, nullptr);
    QAbstractItemView* list = listOf(control);
    // What the screen reader reads of a row: its spoken text.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->tableInterface(), nullptr);
    QAccessibleInterface* cell = access->tableInterface()->cellAt(1, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("行2"));
    EXPECT_EQ(tv::test::SpeechLog::texts().back(), "テスト一覧");          // announced on arrival from outside
    EXPECT_EQ(SpeechGetStatus(kSpeechModeFlags, 0, 0) & 0x80000, 0x80000); // while the list has the focus
    ASSERT_NE(control->GetTitleBar(), nullptr);
    EXPECT_TRUE(control->GetTitleBar()->IsActive());
    list->setCurrentIndex(list->model()->index(0, 0));

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* spoken; // the last utterance after the key
    };
    // The steps form a chain, each starting from the row and selection left by the one before, so
    // they cannot be reordered. Shift+Down selects rows 2 and 3. Down at the last row keeps that
    // selection, which is why Ctrl+Up then finds row 2 selected. Ctrl+Space switches row 2 off and
    // on again, row 1 is not selected until Ctrl+Space adds it, and the last step meets row 2
    // still selected.
    const Step steps[] = {
        {Qt::Key_Up, Qt::NoModifier, "上端 行1"},           {Qt::Key_Down, Qt::NoModifier, " 行2"},
        {Qt::Key_Down, Qt::ShiftModifier, " 選択 2 行3"},   {Qt::Key_Down, Qt::NoModifier, "下端 行3"},
        {Qt::Key_Up, Qt::ControlModifier, " 選択中 行2"},   {Qt::Key_Space, Qt::ControlModifier, "選択 オフ "},
        {Qt::Key_Space, Qt::ControlModifier, "選択 オン "}, {Qt::Key_Up, Qt::ControlModifier, " 行1"},
        {Qt::Key_Space, Qt::ControlModifier, "選択 オン "}, {Qt::Key_Down, Qt::ControlModifier, " 選択中 行2"},
    };
    for (const Step& s : steps) {
        tv::test::SpeechLog::clear();
        tv::test::keyInto(host, s.key, s.mods);
        ASSERT_FALSE(tv::test::SpeechLog::texts().empty()) << s.spoken;
        EXPECT_EQ(tv::test::SpeechLog::texts().back(), s.spoken);
    }
    // Three rows selected: Esc clears the range to the focused row.
    list->selectAll();
    tv::test::SpeechLog::clear();
    tv::test::keyInto(host, Qt::Key_Escape);
    EXPECT_EQ(tv::test::SpeechLog::texts(), std::vector<std::string>{"範囲 クリア"});
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(list->currentIndex().row(), {}));
    // The focused row itself not selected: Esc deselects the others and leaves it as it is.
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The steps ended on row 2, which is index 1. Selecting indexes 0 and 2 and deselecting the
    // current one leaves two rows selected with the focused row between them, and Esc then has to
    // leave none.
    list->selectionModel()->select(list->currentIndex(), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 2);
    tv::test::keyInto(host, Qt::Key_Escape);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 0);
    list->selectionModel()->select(list->currentIndex(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Another view of the host: the range shrinks to the focused row, the reader's flags come back.
    list->selectAll();
    // The field is a View as well, because the host does not make a plain line edit its active
    // view.
    struct OtherView : QLineEdit, View {
        using QLineEdit::QLineEdit;
    };
    auto* other = new OtherView(&host);
    other->show();
    other->setFocus();
    ASSERT_TRUE(waitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(SpeechGetStatus(kSpeechModeFlags, 0, 0) & 0x80000, 0);
    EXPECT_FALSE(control->GetTitleBar()->IsActive());
    list->setFocus();
    ASSERT_TRUE(waitFor([&] { return list->hasFocus(); }));

    // One row selected: Esc is the back command, which the view-mode control reports to its host.
    tv::test::keyInto(host, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return notified(host, PMXN_BACK, reinterpret_cast<LPARAM>(control)); }));
    EXPECT_EQ(tv::test::SpeechLog::texts().back(), "パス");
    host.close(plugin(), control);
}

TEST_F(PmxTest, ANestedPopupDisablesItsOpenerTakesItsAcceleratorsAndGivesThemBack)
{
    PmxTestHost host;
    host.show();
    CPmxFrame* outer = host.open(plugin(), 1);
    ASSERT_NE(outer, nullptr);
    ASSERT_TRUE(tv::test::showActive(*outer));
    QAbstractItemView* outerList = listOf(outer);
    ASSERT_TRUE(waitFor([&] { return outer->GetActiveView() == outerList; }));
    // The table is remembered because the opener gives it up while a nested popup is open and must
    // get this same one back.
    const HACCEL own = outer->m_hAccelTable;
    ASSERT_NE(own, nullptr);

    auto make = reinterpret_cast<PFN_newPmxCtrl>(::dlsym(plugin(), "newPmxCtrl"));
    // The caller owns the new control until OpenLocalCtrl accepts it. After that it goes away
    // through its own close.
    CPmxFrame* nested = make(1);
    PmxContInfo info;
    ASSERT_TRUE(outer->OpenLocalCtrl(nested, 1, &info));
    EXPECT_EQ(nested->windowHandle()->transientParent(), outer->windowHandle());
    EXPECT_EQ(outer->m_hAccelTable, nullptr);
    EXPECT_EQ(tv::pmx::activeModule(), plugin()); // the request went up to the host
    ASSERT_TRUE(waitFor([&] { return !outer->isEnabled(); }));
    EXPECT_TRUE(nested->isEnabled());

    // A second nested control is refused with the long beep; the caller keeps its object.
    tv::test::SpeechLog::clear();
    CPmxFrame* second = make(1);
    EXPECT_FALSE(outer->OpenLocalCtrl(second, 1, &info));
    EXPECT_EQ(tv::test::SpeechLog::beeps().size(), 1u);
    // The refused control was never opened, so it has to be freed here, or the alive count would
    // keep TearDown waiting in vain.
    host.close(plugin(), second);

    // The back request closes a nested view, as the next test shows, but a nested popup stays open
    // until it is closed itself.
    SendMessage(outer, WM_PMX_NOTIFY, PMXN_BACK, reinterpret_cast<LPARAM>(nested)); // ignored from a popup
    EXPECT_TRUE(nested->HasWindow());

    SendMessage(nested, WM_CLOSE);
    EXPECT_TRUE(logged("notify:2:1"));
    EXPECT_TRUE(outer->isEnabled());
    EXPECT_EQ(outer->m_hAccelTable, own);
    EXPECT_EQ(outer->GetActiveView(), outerList);
    EXPECT_EQ(tv::pmx::activeModule(), plugin()); // the outer popup still holds it
    SendMessage(outer, WM_CLOSE);
    EXPECT_EQ(tv::pmx::activeModule(), nullptr);
}

TEST_F(PmxTest, ANestedViewReplacesTheFramesViewsMenuAndToolBarUntilItAsksToLeave)
{
    PmxTestHost host;
    host.show();
    CPmxFrame* outer = host.open(plugin(), 1);
    ASSERT_NE(outer, nullptr);
    QAbstractItemView* outerList = listOf(outer);
    // The opener's level is changed before the nested control opens, so that finding 2 there can
    // only come from the opener and not from a default.
    SendMessage(outer, WM_PMX_SETZOOM, 2);

    // The nested control comes from another module, with resources of its own.
    void* other = module(PMX_TEST_PLUGIN_NOLOOP);
    // The id is read by the control's constructor and so must be set before opening. SetUp puts
    // 6001 back for the next test.
    rec(other).resourceId = 6002;
    PmxContInfo info;
    info.flags[0] = PMXC0_BACK;
    CPmxFrame* nested = outer->OpenDllCtrl(other, 0, &info);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->parentWidget(), outer);
    EXPECT_EQ(nested->geometry(), outer->GetInnerRect());
    EXPECT_FALSE(outerList->isVisible());
    EXPECT_EQ(outer->GetActiveView(), listOf(nested));
    EXPECT_EQ(SendMessage(nested, WM_PMX_GETZOOM), 2); // opened at the opener's level
    EXPECT_EQ(outer->GetMenu()->actions().value(0)->text(), QStringLiteral("入れ子(&N)"));
    EXPECT_EQ(outer->GetToolBar()->actions().size(), 1);
    // Requests the nested view answers in place of the frame.
    EXPECT_EQ(SendMessage(outer, WM_PMX_ISVIEW), 1);
    EXPECT_EQ(SendMessage(outer, WM_PMX_GETACTIVEVIEW), reinterpret_cast<LRESULT>(listOf(nested)));
    char text[256];
    // While the nested view is in place, the outer frame still has to find command texts; this id
    // has a string in both resource sets.
    EXPECT_EQ(SendMessage(outer, WM_PMX_GETCMDTEXT, ID_PMX_ZOOMIN, reinterpret_cast<LPARAM>(text)), 1);

    // Its back command (Esc on its list) asks the outer frame to close it.
    ASSERT_TRUE(tv::test::showActive(*outer));
    listOf(nested)->setFocus();
    tv::test::keyInto(*outer, Qt::Key_Escape);
    // The entry is looked for in the main plug-in's log, since the outer frame receives the
    // notification, not the nested control from the other module.
    ASSERT_TRUE(waitFor([&] { return logged("notify:2:0"); }));
    EXPECT_TRUE(outerList->isVisible());
    EXPECT_EQ(outer->GetActiveView(), outerList);
    EXPECT_EQ(outer->GetMenu()->actions().value(0)->text(), QStringLiteral("ファイル(&F)"));
    EXPECT_EQ(outer->GetToolBar()->actions().size(), 3);
    EXPECT_EQ(SendMessage(outer, WM_PMX_ISVIEW), 0);
    SendMessage(outer, WM_CLOSE);
    tv::pmx::setActiveModule(nullptr);
}

TEST_F(PmxTest, AnOptionBlockWithAnEmptyDefaultPathKeepsTheControlsPath)
{
    PmxTestHost host;
    CPmxFrame* control = host.open(plugin(), 0);
    ASSERT_NE(control, nullptr);
    PmxContOption option{};
    std::strcpy(option.DefaultPath, "/home/user/docs/");
    option.HoriChars = 40;
    SendMessage(control, WM_PMX_SETOPTION, 0, reinterpret_cast<LPARAM>(&option));
    // The second block differs in both fields. The empty path must be skipped while the new number
    // is taken, so the block is merged field by field and does not replace the old one as a whole.
    option.DefaultPath[0] = '\0';
    option.HoriChars = 60;
    SendMessage(control, WM_PMX_SETOPTION, 0, reinterpret_cast<LPARAM>(&option));
    PmxContOption got{};
    SendMessage(control, WM_PMX_GETOPTION, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_STREQ(got.DefaultPath, "/home/user/docs/");
    EXPECT_EQ(got.HoriChars, 60);
    host.close(plugin(), control);
}

TEST_F(PmxTest, ASplitterClientRoutesItsPanesToTheHostInViewMode)
{
    rec().splitClient = true;
    PmxTestHost host;
    ASSERT_TRUE(tv::test::showActive(host));
    CPmxFrame* control = host.open(plugin(), 0);
    ASSERT_NE(control, nullptr);
    auto* split = dynamic_cast<CPmxSplitter*>(GetDescendantWindow(control, AFX_IDW_PANE_FIRST));
    ASSERT_NE(split, nullptr);
    QWidget* list = split->GetPane(0, 0);
    EXPECT_EQ(SendMessage(control, WM_PMX_GETACTIVEVIEW), reinterpret_cast<LRESULT>(list));
    split->SetActivePane(0, 0);
    ASSERT_TRUE(waitFor([&] { return host.GetActiveView() == list; })); // the host's frame, not the control's
    // The row starts at -1, so the 0 checked below must have been written by GetActivePane.
    int row = -1;
    EXPECT_EQ(split->GetActivePane(&row), list);
    EXPECT_EQ(row, 0);
    split->SetActivePane(1, 0); // not a view: it only gets the focus
    ASSERT_TRUE(waitFor([&] { return split->GetPane(1, 0)->hasFocus(); }));
    EXPECT_EQ(host.GetActiveView(), list);
    host.close(plugin(), control);
}

TEST_F(PmxTest, APopupGoesWithItsOwnerWithoutTheCloseSteps)
{
    auto host = std::make_unique<PmxTestHost>();
    host->show();
    CPmxFrame* control = host->open(plugin(), 1);
    ASSERT_NE(control, nullptr);
    host.reset();
    // No wait here: the popup has to be gone by the time the host's destructor returns. The
    // missing registry key then shows that the normal close, which stores the placement, did not
    // run.
    EXPECT_EQ(rec().alive, 0);
    tv::reg::HKEY key = nullptr;
    EXPECT_NE(tv::reg::RegOpenKeyEx(tv::reg::HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\PmxTestPlugin\\Settings", 0,
                                    tv::reg::KEY_READ, &key),
              tv::reg::ERROR_SUCCESS);
}

TEST_F(PmxTest, AnEditPaneFollowsTheFramesZoomAndGoesBackOnEscape)
{
    // The record is changed before opening, since OnCreateClient picks the client view while the
    // control is being made.
    rec().editClient = true;
    PmxTestHost host;
    ASSERT_TRUE(tv::test::showActive(host));
    CPmxFrame* control = host.open(plugin(), 0);
    ASSERT_NE(control, nullptr);
    auto* edit = dynamic_cast<CVelEditView*>(GetDescendantWindow(control, AFX_IDW_PANE_FIRST));
    ASSERT_NE(edit, nullptr);
    tv::test::SpeechLog::clear();
    edit->setFocus();
    ASSERT_TRUE(waitFor([&] { return host.GetActiveView() == edit; }));
    const auto arrival = tv::test::SpeechLog::texts();
    EXPECT_NE(std::find(arrival.begin(), arrival.end(), "テスト本文"), arrival.end());
    EXPECT_EQ(tv::test::SpeechLog::speechCommand("ReadCurPos"), 1); // the module's callback

    SendMessage(control, WM_PMX_SETZOOM, 5);
    // The message went to the frame, so the pane's answer shows that the level was passed down,
    // and the font size below that it reached the editor too.
    EXPECT_EQ(SendMessage(edit, WM_PMX_VIEWGETZOOM), 5);
    auto* pane = dynamic_cast<CPmxEditView*>(edit);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(edit->Ctrl().Options().fontSize, pane->Settings().GetFontZoom(5)->Point);

    tv::test::keyInto(host, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return notified(host, PMXN_BACK, reinterpret_cast<LPARAM>(control)); }));
    host.close(plugin(), control);
}
