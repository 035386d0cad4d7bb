/*
 * Exercises reading and switching the input method's open state, recognising a typed full-width
 * space and tracking a composition. The first fixture removes every route to a bus, so its tests
 * see the fallback; the second starts a fake bus on top of that and lets each test choose which
 * framework answers, if one does. In both, setOpen() returns the state from before the call, so
 * its result has to be read as the old value and not as success.
 */
#include "platform/ime/Ime.h"
#include "tests/support/FakeInputMethod.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstdlib>
#include <memory>

using namespace tv::ime;

class ImeTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        // No session bus and no IBus address: the fallback.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("IBUS_ADDRESS");
        ::setenv("IBUS_ADDRESS_FILE", (root() / "no-ibus").c_str(), 1);
    }
};

TEST_F(ImeTest, WithoutAnInputMethodTheStateIsClosedAndSettingItIsQuiet)
{
    QLineEdit edit;
    EXPECT_FALSE(isOpen(&edit));
    EXPECT_FALSE(setOpen(&edit, true));
    EXPECT_FALSE(isOpen(&edit));
    EXPECT_FALSE(setOpen(&edit, false));
}

TEST_F(ImeTest, FullWidthSpaceIsRecognisedInKeyPressesAndCommits)
{
    const QString ideographicSpace(QChar(0x3000));
    // The character comes from the event's text: all three key events carry Qt::Key_Space, so the
    // key code cannot tell a full-width space from a plain one.
    QKeyEvent fullPress(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, ideographicSpace);
    QKeyEvent fullRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, ideographicSpace);
    QKeyEvent plainSpace(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QInputMethodEvent commit;
    commit.setCommitString(ideographicSpace);
    QInputMethodEvent twoSpaces;
    twoSpaces.setCommitString(ideographicSpace + ideographicSpace);
    // A commit that also carries new preedit text leaves a composition running, so it does not
    // count as a lone space.
    QInputMethodEvent withPreedit(QStringLiteral("か"), {});
    withPreedit.setCommitString(ideographicSpace);

    struct Case {
        const char* what;
        const QEvent* event;
        bool expected;
    };
    const Case cases[] = {
        {"full-width press", &fullPress, true},
        {"commit", &commit, true},
        {"release", &fullRelease, false},
        {"plain space", &plainSpace, false},
        {"two spaces", &twoSpaces, false},
        {"commit with composition", &withPreedit, false},
        {"none", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isFullWidthSpace(c.event), c.expected) << c.what;
    // 0x8140 is the Shift_JIS code of U+3000, the character used in the events above.
    EXPECT_EQ(kFullWidthSpace, 0x8140u);
}

TEST_F(ImeTest, CompositionInProgressFollowsPreeditAndCommit)
{
    // Watching starts before the first event is sent. sendEvent() delivers at once, so the state
    // can be checked right after each call without running the event loop, and the edit needs
    // neither focus nor a visible window.
    watchCompositions();
    QLineEdit edit;
    EXPECT_FALSE(compositionInProgress());

    QInputMethodEvent preedit(QStringLiteral("かん"), {});
    QCoreApplication::sendEvent(&edit, &preedit);
    EXPECT_TRUE(compositionInProgress());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("漢"));
    QCoreApplication::sendEvent(&edit, &commit);
    EXPECT_FALSE(compositionInProgress());

    QCoreApplication::sendEvent(&edit, &preedit);
    // The same preedit opens a second composition, and this time no commit follows:
    // cancelComposition() alone has to clear the state.
    cancelComposition();
    EXPECT_FALSE(compositionInProgress());
}

namespace {

// Adds a private fake bus to the cleared environment. The base SetUp runs first, so a test begins
// without a bus address inherited from the session.
class ImeBusTest : public ImeTest {
protected:
    void SetUp() override
    {
        ImeTest::SetUp();
        m_bus = std::make_unique<tv::test::FakeInputMethod>(root());
        // A fatal failure here skips the test body, so no test uses m_fake while it is still null;
        // TearDown runs all the same.
        ASSERT_TRUE(m_bus->started());
        m_address = m_bus->address();
        m_fake = &m_bus->framework();
    }

    void TearDown() override
    {
        // The bus was given root(), so it is released before the base class tears down.
        m_bus.reset();
        ImeTest::TearDown();
    }

    std::unique_ptr<tv::test::FakeInputMethod> m_bus;
    QString m_address;
    // Not owned: obtained from m_bus and used only in test bodies, before TearDown releases the
    // bus.
    tv::test::FakeFramework* m_fake = nullptr;
};

} // namespace

// A reachable bus on which neither framework is served must behave like no bus at all, even after
// a request to open.
TEST_F(ImeBusTest, BusWithoutAnInputMethodReadsClosed)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8().constData(), 1);
    QLineEdit edit;
    EXPECT_FALSE(isOpen(&edit));
    EXPECT_FALSE(setOpen(&edit, true));
}

TEST_F(ImeBusTest, Fcitx5OpenStateIsReadAndSet)
{
    ASSERT_TRUE(m_bus->serveFcitx5());
    QLineEdit edit;
    EXPECT_FALSE(isOpen(&edit));
    EXPECT_FALSE(setOpen(&edit, true));
    // The fake's state reads 2 after opening and 1 after closing.
    EXPECT_EQ(m_fake->fcitxState.load(), 2);
    EXPECT_TRUE(isOpen(&edit));
    EXPECT_TRUE(setOpen(&edit, true)); // already open: unchanged
    EXPECT_TRUE(setOpen(&edit, false));
    EXPECT_EQ(m_fake->fcitxState.load(), 1);
}

// IBus has no open flag in this test's terms: open or closed follows from which engine is set
// globally, so closing means setting another engine.
TEST_F(ImeBusTest, IBusOpenStateIsTheGlobalEngine)
{
    ASSERT_TRUE(m_bus->serveIBus());
    QLineEdit edit;
    EXPECT_FALSE(isOpen(&edit));
    EXPECT_FALSE(setOpen(&edit, true));
    EXPECT_TRUE(isOpen(&edit));
    EXPECT_TRUE(setOpen(&edit, false));
    EXPECT_FALSE(isOpen(&edit));
    // Closing goes back to the keyboard engine that was in use.
    EXPECT_EQ(m_fake->ibusSets.last(), QStringLiteral("xkb:jp::jpn"));
}
