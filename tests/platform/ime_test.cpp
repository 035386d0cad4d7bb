#include "platform/ime/Ime.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QThread>

#include <atomic>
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
    QKeyEvent fullPress(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, ideographicSpace);
    QKeyEvent fullRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, ideographicSpace);
    QKeyEvent plainSpace(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QInputMethodEvent commit;
    commit.setCommitString(ideographicSpace);
    QInputMethodEvent twoSpaces;
    twoSpaces.setCommitString(ideographicSpace + ideographicSpace);
    QInputMethodEvent withPreedit(QStringLiteral("か"), {});
    withPreedit.setCommitString(ideographicSpace);

    struct Case {
        const char* what;
        const QEvent* event;
        bool expected;
    };
    const Case cases[] = {
        {"full-width press", &fullPress, true}, {"commit", &commit, true},
        {"release", &fullRelease, false},       {"plain space", &plainSpace, false},
        {"two spaces", &twoSpaces, false},      {"commit with composition", &withPreedit, false},
        {"none", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isFullWidthSpace(c.event), c.expected) << c.what;
    EXPECT_EQ(kFullWidthSpace, 0x8140u);
}

TEST_F(ImeTest, CompositionInProgressFollowsPreeditAndCommit)
{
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
    cancelComposition();
    EXPECT_FALSE(compositionInProgress());
}

namespace {

// A private bus with a stand-in input method framework answering on its own thread.
class FakeFramework : public QDBusVirtualObject {
public:
    std::atomic<int> fcitxState{1};
    QString ibusEngine = QStringLiteral("xkb:jp::jpn");
    QStringList ibusSets;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply = message.createReply();
        if (member == QLatin1String("State")) {
            reply << fcitxState.load();
        } else if (member == QLatin1String("Activate")) {
            fcitxState = 2;
        } else if (member == QLatin1String("Deactivate")) {
            fcitxState = 1;
        } else if (member == QLatin1String("Get")) {
            QDBusArgument desc;
            desc.beginStructure();
            desc << QStringLiteral("IBusEngineDesc") << QVariantMap() << ibusEngine << QStringLiteral("long name");
            desc.endStructure();
            reply << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(desc)))));
        } else if (member == QLatin1String("SetGlobalEngine")) {
            const QString engine = message.arguments().value(0).toString();
            ibusSets << engine;
            if (engine != QLatin1String("mozc-jp") && !engine.startsWith(QLatin1String("xkb:")))
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), engine);
            else
                ibusEngine = engine;
        } else {
            return false;
        }
        connection.send(reply);
        return true;
    }
};

class ImeBusTest : public ImeTest {
protected:
    void SetUp() override
    {
        ImeTest::SetUp();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                        QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:path=") + QString::fromStdString((root() / "bus").string())});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        while (!m_daemon.canReadLine())
            ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_thread.start();
        m_fake->moveToThread(&m_thread);
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
        m_thread.quit();
        m_thread.wait();
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
        ImeTest::TearDown();
    }

    // Offers the stand-in under a service name at a path.
    void serve(const QString& service, const QString& path)
    {
        QDBusConnection fake = QDBusConnection::connectToBus(m_address, QStringLiteral("fake"));
        ASSERT_TRUE(fake.registerVirtualObject(path, m_fake.get()));
        ASSERT_TRUE(fake.registerService(service));
    }

    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    std::unique_ptr<FakeFramework> m_fake = std::make_unique<FakeFramework>();
};

} // namespace

TEST_F(ImeBusTest, BusWithoutAnInputMethodReadsClosed)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8().constData(), 1);
    QLineEdit edit;
    EXPECT_FALSE(isOpen(&edit));
    EXPECT_FALSE(setOpen(&edit, true));
}

TEST_F(ImeBusTest, Fcitx5OpenStateIsReadAndSet)
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8().constData(), 1);
    serve(QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"));
    QLineEdit edit;
    EXPECT_FALSE(isOpen(&edit));
    EXPECT_FALSE(setOpen(&edit, true));
    EXPECT_EQ(m_fake->fcitxState.load(), 2);
    EXPECT_TRUE(isOpen(&edit));
    EXPECT_TRUE(setOpen(&edit, true)); // already open: unchanged
    EXPECT_TRUE(setOpen(&edit, false));
    EXPECT_EQ(m_fake->fcitxState.load(), 1);
}

TEST_F(ImeBusTest, IBusOpenStateIsTheGlobalEngine)
{
    ::setenv("IBUS_ADDRESS", m_address.toUtf8().constData(), 1);
    serve(QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"));
    QLineEdit edit;
    EXPECT_FALSE(isOpen(&edit));
    EXPECT_FALSE(setOpen(&edit, true));
    EXPECT_TRUE(isOpen(&edit));
    EXPECT_TRUE(setOpen(&edit, false));
    EXPECT_FALSE(isOpen(&edit));
    // Closing goes back to the keyboard engine that was in use.
    EXPECT_EQ(m_fake->ibusSets.last(), QStringLiteral("xkb:jp::jpn"));
}
