/*
 * Runs a private D-Bus daemon and answers input method calls on it from a separate thread. The
 * constructor starts the daemon and reads its address, a serve call then connects to it and
 * registers the object and its service name, and from there each call arrives in handleMessage,
 * which changes the recorded state and replies. Check started() before serving, since a daemon
 * that fails leaves the address empty.
 */
#include "tests/support/FakeInputMethod.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdlib>

namespace tv::test {

namespace {
const QString kConnection = QStringLiteral("fake");
}

bool FakeFramework::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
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
        // The order of the fields is the wire format: type name, attachments, engine name, long
        // name. One variant is the reply of a property read, and the other is the property's value
        // inside it.
        desc.beginStructure();
        desc << QStringLiteral("IBusEngineDesc") << QVariantMap() << ibusEngine << QStringLiteral("long name");
        desc.endStructure();
        reply << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(desc)))));
    } else if (member == QLatin1String("SetGlobalEngine")) {
        const QString engine = message.arguments().value(0).toString();
        // Recorded before the name is checked, so refused engines appear in the list too.
        ibusSets << engine;
        if (engine != QLatin1String("mozc-jp") && !engine.startsWith(QLatin1String("xkb:")))
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), engine);
        else
            ibusEngine = engine;
    } else {
        // False leaves the call to Qt, which answers it with an error.
        return false;
    }
    connection.send(reply);
    return true;
}

FakeInputMethod::FakeInputMethod(const std::filesystem::path& dir)
{
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1"),
                    QStringLiteral("--address=unix:path=") + QString::fromStdString((dir / "bus").string())});
    if (!m_daemon.waitForStarted(5000))
        return;
    // The address may arrive in pieces, so this waits for a full line. Giving up leaves the
    // address empty.
    while (!m_daemon.canReadLine())
        if (!m_daemon.waitForReadyRead(5000))
            return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_thread.start();
    // With its own thread the object can answer while the test's thread is blocked in a
    // synchronous call. It has to move before serve() registers it.
    m_fake->moveToThread(&m_thread);
}

FakeInputMethod::~FakeInputMethod()
{
    // The connection is dropped first so that no call reaches the object any more; the thread must
    // then have ended before its QThread is destroyed, and the bus goes last.
    QDBusConnection::disconnectFromBus(kConnection);
    m_thread.quit();
    m_thread.wait();
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
}

bool FakeInputMethod::serve(const QString& service, const QString& path)
{
    QDBusConnection fake = QDBusConnection::connectToBus(m_address, kConnection);
    // The object is registered before the name, so a client that sees the service finds something
    // behind it. The connection is looked up by its name, so a second serve() reuses it.
    return fake.registerVirtualObject(path, m_fake.get()) && fake.registerService(service);
}

bool FakeInputMethod::serveFcitx5()
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8().constData(), 1);
    return serve(QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"));
}

bool FakeInputMethod::serveIBus()
{
    ::setenv("IBUS_ADDRESS", m_address.toUtf8().constData(), 1);
    return serve(QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"));
}

} // namespace tv::test
