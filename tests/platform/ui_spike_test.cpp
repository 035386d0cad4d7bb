// The three situations the windows of the system rely on, end to end through the window system's
// input path.
#include "platform/keys/Keys.h"
#include "platform/ui/Frame.h"
#include "tests/platform/UiTest.h"
#include "tests/support/TestEnv.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace tv::ui;

namespace {

// Drives frames and a bare message target with real key input and posted messages. The popup test
// shows that a window tied to its owner through SetOwner still takes typing while that owner is
// disabled, and is destroyed with it. The accelerator test shows that a bound key turns into a
// command before the focused edit can use it. The last test counts deliveries in g_dispatched,
// which both Counter objects share, so a message still delivered for the deleted window would show
// in the count.
int g_dispatched = 0;

class Counter : public QWidget, public MessageTarget {
public:
    LRESULT windowProc(UINT, WPARAM, LPARAM, bool&) override
    {
        ++g_dispatched;
        return 0;
    }
};

class ZoomFrame : public Frame {
public:
    ZoomFrame()
    {
        m_commands.on(39902, [this] { ++zoomed; });
    }
    int zoomed = 0;
};

} // namespace

TEST(Spike, FrameModePopupStaysUsableOverItsDisabledOwner)
{
    Frame owner;
    owner.setCentralWidget(new QLineEdit);
    ASSERT_TRUE(tv::test::showActive(owner));

    auto* frame = new Frame;
    // The QPointer turns null when the popup is destroyed, so the last check can ask about it
    // without touching freed memory.
    QPointer<QWidget> popup = frame;
    auto* edit = new QLineEdit;
    frame->setCentralWidget(edit);
    SetOwner(frame, &owner);
    EXPECT_EQ(frame->windowHandle()->transientParent(), owner.windowHandle());

    owner.setEnabled(false);
    ASSERT_TRUE(tv::test::showActive(*frame));
    EXPECT_TRUE(frame->isEnabled());
    edit->setFocus();
    tv::test::typeInto(*frame, QStringLiteral("ok"));
    EXPECT_EQ(edit->text(), QStringLiteral("ok"));

    // Owned windows go with their owner.
    auto* ownerWindow = new Frame;
    // The popup moves to a second owner made with new, because the first one lives on the stack
    // and cannot be deleted in mid-test.
    SetOwner(frame, ownerWindow);
    delete ownerWindow;
    EXPECT_TRUE(popup.isNull());
}

TEST(Spike, AcceleratorIsTranslatedBeforeTheFocusWidgetSeesTheKey)
{
    ZoomFrame frame;
    auto* edit = new QLineEdit(QStringLiteral("xy"));
    frame.setCentralWidget(edit);
    // Both keys share one command, so zoomed counts them together: typing "ab" gives one command
    // and the text "xyb", then Backspace gives the second and deletes nothing.
    frame.m_hAccelTable = CreateAcceleratorTable({{FVIRTKEY, 'A', 39902}, {FVIRTKEY, tv::keys::VK_BACK, 39902}});
    ASSERT_TRUE(tv::test::showActive(frame));
    edit->setFocus();
    edit->end(false);

    // Keys the edit would have typed or deleted become the frame's command instead.
    tv::test::typeInto(frame, QStringLiteral("ab"));
    tv::test::keyInto(frame, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("xyb"));
    EXPECT_EQ(frame.zoomed, 2);
}

TEST(Spike, PostedMessageToADeletedWindowIsDropped)
{
    auto* window = new Counter;
    ASSERT_TRUE(PostMessage(window, WM_PMX_NOTIFY, 2, 1));
    ASSERT_TRUE(PostMessage(window, WM_PMX_KICKIDLE));
    delete window;
    auto* live = new Counter;
    ASSERT_TRUE(PostMessage(live, WM_PMX_NOTIFY, 1, 0));
    EXPECT_TRUE(tv::test::waitFor([] { return g_dispatched == 1; }));
    // The extra wait gives a stray message for the deleted window time to arrive; it would push
    // the count above 1.
    QTest::qWait(20);
    EXPECT_EQ(g_dispatched, 1);
    delete live;
}
