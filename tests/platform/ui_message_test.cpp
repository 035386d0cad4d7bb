/*
 * Tests the message layer that brings Windows-style messages to Qt widgets: sending, posting,
 * finding controls by id, and offering keys to windows before Qt handles them. Target records what
 * reaches its windowProc and its preTranslateMessage, so a test sends or types something and then
 * compares the records. Hooks set with SetPreTranslateHook are global, so each test that sets one
 * clears it again before its local variables go.
 */
#include "platform/keys/Keys.h"
#include "platform/ui/Message.h"
#include "tests/platform/UiTest.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QMenu>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <thread>
#include <vector>

using namespace tv::ui;

namespace {

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A window that answers 0x99A with its own meaning and records everything it handles.
class Target : public QWidget, public MessageTarget {
public:
    explicit Target(LRESULT answer, QWidget* parent = nullptr) : QWidget(parent), m_answer(answer) {}

    // WM_CLOSE is reported as not handled and left out of the record, so the default closing takes
    // place. Other messages are recorded, and only WM_PMX_CLOSEBOX gets the answer given to the
    // constructor.
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        if (message == WM_CLOSE) {
            handled = false; // default handling
            return 0;
        }
        received.push_back({message, wParam, lParam});
        return message == WM_PMX_CLOSEBOX ? m_answer : 0;
    }

    // Notes the key before deciding, so key-ups and eaten keys are recorded too. Only key-downs
    // are acted on: true stops the key here, while a rewrite changes the message in place and
    // returns false so that it goes on with the new key.
    bool preTranslateMessage(MSG& msg) override
    {
        seen.push_back(msg.wParam);
        if (msg.message != WM_KEYDOWN)
            return false;
        if (msg.wParam == static_cast<WPARAM>(eat))
            return true;
        if (msg.wParam == static_cast<WPARAM>(rewriteFrom))
            msg.wParam = static_cast<WPARAM>(rewriteTo);
        return false;
    }

    std::vector<Received> received;
    std::vector<WPARAM> seen;
    // The 0 in these fields matches none of the keys typed here, which leaves eating and rewriting
    // switched off.
    int eat = 0;
    int rewriteFrom = 0;
    int rewriteTo = 0;

private:
    LRESULT m_answer;
};

} // namespace

TEST(Message, SendDispatchesPerReceiverAndFallsBackToDefaultHandling)
{
    Target list(11), compose(22);
    EXPECT_EQ(SendMessage(&list, WM_PMX_CLOSEBOX, 0, 5), 11);
    // windowProc compares with WM_PMX_CLOSEBOX only, so getting 22 back means that both names have
    // the same number and that the receiver decides what it means.
    EXPECT_EQ(SendMessage(&compose, WM_PMX_COMPOSEMODE, 0, 5), 22);
    ASSERT_EQ(list.received.size(), 1u);
    EXPECT_EQ(list.received[0].lParam, 5);

    // A message left unhandled gets the default handling; a plain widget gets only that.
    compose.show();
    QWidget plain;
    plain.show();
    SendMessage(&compose, WM_CLOSE);
    SendMessage(&plain, WM_CLOSE);
    EXPECT_FALSE(compose.isVisible());
    EXPECT_FALSE(plain.isVisible());
    // A plain widget has no windowProc of this kind, so a message without default handling answers
    // 0.
    EXPECT_EQ(SendMessage(&plain, WM_PMX_GETZOOM), 0);
}

TEST(Message, DeadWindowsAnswerZeroAndRefusePosts)
{
    auto* w = new Target(7);
    EXPECT_TRUE(IsWindow(w));
    // The address of the destroyed window, as a caller that kept it would hold it.
    volatile auto address = reinterpret_cast<std::uintptr_t>(static_cast<QWidget*>(w));
    delete w;
    auto* stale = reinterpret_cast<QWidget*>(address);
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(IsWindow(nullptr));
    // The object is gone, so the calls have to recognise the dead window from its address alone,
    // without reading through the pointer.
    EXPECT_EQ(SendMessage(stale, WM_PMX_CLOSEBOX), 0);
    EXPECT_FALSE(PostMessage(stale, WM_PMX_KICKIDLE));
}

TEST(Message, PostedMessagesArriveLaterInOrder)
{
    Target t(0);
    ASSERT_TRUE(PostMessage(&t, WM_PMX_NOTIFY, 1, 10));
    ASSERT_TRUE(PostMessage(&t, WM_PMX_NOTIFY, 2, 20));
    // Nothing has arrived yet, because posting only queues the message; it is delivered once the
    // event loop runs.
    EXPECT_TRUE(t.received.empty());
    EXPECT_TRUE(tv::test::waitFor([&] { return t.received.size() == size_t(2); }));
    EXPECT_EQ(t.received[0].wParam, 1u);
    EXPECT_EQ(t.received[1].lParam, 20);
}

TEST(Message, SendFromAnotherThreadRunsOnTheUserInterfaceThread)
{
    Target t(33);
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = SendMessage(&t, WM_PMX_CLOSEBOX);
        done = true;
    });
    // The worker's send is carried out by this thread, so this thread has to keep handling events.
    // Joining first would leave both waiting for each other. As done is set after result, the
    // answer is ready once done is seen.
    EXPECT_TRUE(tv::test::waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 33);
}

TEST(Message, ControlIdsAreFoundNearestLevelFirst)
{
    QWidget root;
    auto* group = new QWidget(&root);
    auto* deep = new QWidget(group);
    auto* direct = new QWidget(&root);
    auto* ownedWindow = new QWidget(&root, Qt::Window);
    SetDlgCtrlID(deep, 0xE900);
    SetDlgCtrlID(direct, 0xE900);
    SetDlgCtrlID(ownedWindow, 42);
    // Both widgets have the id 0xE900. The direct child wins over the grandchild, although the
    // grandchild was created first; a search that starts at the group finds the deep one.
    EXPECT_EQ(GetDescendantWindow(&root, 0xE900), direct);
    EXPECT_EQ(GetDescendantWindow(group, 0xE900), deep);
    EXPECT_EQ(GetDescendantWindow(&root, 42), nullptr); // top-level windows are not descendants
    // A widget that was never given an id reports 0.
    EXPECT_EQ(GetDlgCtrlID(&root), 0);
}

TEST(Message, KeysArePreTranslatedInnermostFirstAndMayBeEatenOrRewritten)
{
    Target outer(0);
    auto* inner = new Target(0, &outer);
    auto* layout = new QVBoxLayout(inner);
    auto* edit = new QLineEdit;
    auto* next = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(next);
    new QVBoxLayout(&outer);
    outer.layout()->addWidget(inner);
    ASSERT_TRUE(tv::test::showActive(outer));
    edit->setFocus();

    // Key messages carry the code of the key, not the typed character, so the small a is seen as
    // 'A' as well.
    inner->eat = 'X';
    outer.rewriteFrom = tv::keys::VK_RETURN;
    outer.rewriteTo = tv::keys::VK_TAB;
    tv::test::typeInto(outer, QStringLiteral("aX"));
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
    // The eaten key-down stopped at the inner window; its key-up went on to the outer one.
    EXPECT_EQ(inner->seen, (std::vector<WPARAM>{'A', 'A', 'X', 'X'}));
    EXPECT_EQ(outer.seen, (std::vector<WPARAM>{'A', 'A', 'X'}));

    // Enter rewritten to Tab moves the focus; the rewritten key is not pre-translated again.
    outer.seen.clear();
    tv::test::keyInto(outer, Qt::Key_Return);
    EXPECT_TRUE(next->hasFocus());
    // Both entries are Return: the key-down was recorded before it was rewritten, and the key-up
    // is not rewritten at all.
    EXPECT_EQ(outer.seen, (std::vector<WPARAM>{tv::keys::VK_RETURN, tv::keys::VK_RETURN}));
}

TEST(Message, AnApplicationHookReplacesTheWalk)
{
    Target outer(0);
    auto* edit = new QLineEdit(&outer);
    ASSERT_TRUE(tv::test::showActive(outer));
    edit->setFocus();

    std::vector<MSG> hooked;
    // The hook sees keys in place of the windows, so outer records none. It returns true for the
    // down and up of Q alike, and only the w reaches the edit. Two keys with a down and an up each
    // make four messages.
    SetPreTranslateHook([&](MSG& msg) {
        hooked.push_back(msg);
        return msg.wParam == 'Q';
    });
    tv::test::typeInto(outer, QStringLiteral("qw"));
    SetPreTranslateHook({});

    EXPECT_EQ(edit->text(), QStringLiteral("w"));
    EXPECT_TRUE(outer.seen.empty());
    ASSERT_EQ(hooked.size(), 4u);
    EXPECT_EQ(hooked[0].hwnd, edit);
    EXPECT_EQ(hooked[0].message, WM_KEYDOWN);
    EXPECT_EQ(hooked[1].message, WM_KEYUP);
}

TEST(Message, InputMethodCharactersArePreTranslatedAsCodePage932)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    ASSERT_TRUE(tv::test::showActive(window));
    edit->setFocus();

    std::vector<WPARAM> chars;
    // Committed text arrives as WM_IME_CHAR with the character's double-byte code: U+3000 gives
    // 0x8140 and U+3042 gives 0x82A0. Returning true for the first keeps it out of the edit, which
    // ends up with the second only.
    SetPreTranslateHook([&](MSG& msg) {
        if (msg.message != WM_IME_CHAR)
            return false;
        chars.push_back(msg.wParam);
        return msg.wParam == 0x8140; // the full-width space
    });
    for (const char* text : {"\u3000", "\u3042"}) {
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(text));
        QCoreApplication::sendEvent(edit, &commit);
    }
    SetPreTranslateHook({});
    EXPECT_EQ(chars, (std::vector<WPARAM>{0x8140, 0x82A0}));
    EXPECT_EQ(edit->text(), QStringLiteral("\u3042"));
}

TEST(Message, KeysInAnOpenListBelongToItsComboBoxAndOpenMenusAreLeftAlone)
{
    QWidget window;
    auto* combo = new QComboBox(&window);
    combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
    ASSERT_TRUE(tv::test::showActive(window));
    combo->setFocus();

    std::vector<QWidget*> targets;
    SetPreTranslateHook([&](MSG& msg) {
        if (msg.message == WM_KEYDOWN)
            targets.push_back(msg.hwnd);
        return false;
    });
    combo->showPopup();
    ASSERT_TRUE(tv::test::waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    // The key goes to the popup's own window, yet the hook must see the combo box as its target.
    QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Down);
    combo->hidePopup();

    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(tv::test::waitFor([&] { return QApplication::activePopupWidget() == &menu; }));
    // An open menu handles its keys itself, so this one adds no second entry to targets.
    QTest::keyClick(menu.windowHandle(), Qt::Key_Down);
    menu.hide();
    SetPreTranslateHook({});

    EXPECT_EQ(targets, (std::vector<QWidget*>{combo}));
}

TEST(Message, AHeldKeyRepeatsItsKeyDownOnly)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    ASSERT_TRUE(tv::test::showActive(window));
    edit->setFocus();

    std::vector<MSG> hooked;
    SetPreTranslateHook([&](MSG& msg) {
        hooked.push_back(msg);
        return false;
    });
    QWindow* w = window.windowHandle();
    // A held key arrives from Qt as pairs of release and press marked as repeats. The repeated
    // release is dropped and the repeated press becomes another key-down, so four events give
    // three messages.
    qt_handleKeyEvent(w, QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    qt_handleKeyEvent(w, QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
    qt_handleKeyEvent(w, QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    qt_handleKeyEvent(w, QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    SetPreTranslateHook({});

    ASSERT_EQ(hooked.size(), 3u);
    const UINT expected[] = {WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP};
    const bool wasDown[] = {false, true, true};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(hooked[i].message, expected[i]) << i;
        // Bit 30 of lParam tells whether the key was down before the message: 0 for the first
        // press, 1 for the repeat and for the final release.
        EXPECT_EQ((static_cast<std::uintptr_t>(hooked[i].lParam) >> 30) & 1, wasDown[i] ? 1u : 0u) << i;
    }
}

TEST(Message, HandlersAttachedToControlsRunBeforeTheirParents)
{
    Target dialog(0);
    auto* edit = new QLineEdit(&dialog);
    ASSERT_TRUE(tv::test::showActive(dialog));
    edit->setFocus();

    std::vector<WPARAM> order;
    // The handler belongs to the edit itself and is asked before the dialog. It lets A through and
    // eats the key-down of B, so no b is typed.
    SetPreTranslateHandler(edit, [&](MSG& msg) {
        if (msg.message != WM_KEYDOWN)
            return false;
        order.push_back(msg.wParam);
        return msg.wParam == 'B';
    });
    tv::test::typeInto(dialog, QStringLiteral("ab"));
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
    EXPECT_EQ(order, (std::vector<WPARAM>{'A', 'B'}));
    EXPECT_EQ(dialog.seen, (std::vector<WPARAM>{'A', 'A', 'B'})); // the eaten key-down stopped at the edit

    // An empty handler removes the old one, so the same key now types its b.
    SetPreTranslateHandler(edit, {});
    tv::test::typeInto(dialog, QStringLiteral("b"));
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));

    // A handler goes with its window.
    auto* other = new QLineEdit(&dialog);
    SetPreTranslateHandler(other, [](MSG&) { return true; });
    delete other;
    tv::test::typeInto(dialog, QStringLiteral("c"));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
}
