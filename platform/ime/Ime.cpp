/*
 * Reads and switches the desktop's input method state over D-Bus and tracks compositions through
 * Qt events. A query goes to fcitx5 first, and IBus is asked when fcitx5 gives no answer, so
 * isOpen() and setOpen() share one order of precedence. Switching starts with a state query, which
 * supplies the previous state to return and, for IBus, records the engine to come back to later.
 * Compositions take a separate path: an event filter on the application keeps one process-wide
 * flag, which compositionInProgress() reads and cancelComposition() clears.
 */
#include "platform/ime/Ime.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>

namespace tv::ime {

namespace {

// Calls block their thread for up to this many milliseconds, and one setOpen() can make several in
// a row.
constexpr int kTimeoutMs = 250;

QDBusMessage callOn(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                    const QString& method, const QVariantList& args = {})
{
    QDBusMessage msg = QDBusMessage::createMethodCall(service, path, interface, method);
    msg.setArguments(args);
    return bus.call(msg, QDBus::Block, kTimeoutMs);
}

// A timeout or a missing service comes back as an error message, so this one test covers both.
bool ok(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

// The session bus, only when one is there to reach: no bus is started.
bool sessionBusReachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without an address variable, a socket file named "bus" in the runtime directory counts as a
    // reachable bus.
    return !runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus"));
}

// The session bus the environment names now, one connection per address, so that a bus that went
// away (the tests start one each) is never asked again.
QDBusConnection sessionBus()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(address, QStringLiteral("tavrel-session ") + address);
}

// fcitx5: State() gives 0 (no input context), 1 (inactive) or 2 (active).
namespace fcitx {
const QString kService = QStringLiteral("org.fcitx.Fcitx5");
const QString kPath = QStringLiteral("/controller");
const QString kInterface = QStringLiteral("org.fcitx.Fcitx.Controller1");

// -1 when fcitx5 does not answer.
int state()
{
    if (!sessionBusReachable())
        return -1;
    const QDBusMessage reply = callOn(sessionBus(), kService, kPath, kInterface, QStringLiteral("State"));
    return ok(reply) && !reply.arguments().isEmpty() ? reply.arguments().first().toInt() : -1;
}

// The reply is ignored: setOpen() reports the state it read beforehand, not the outcome of this
// call.
void set(bool open)
{
    callOn(sessionBus(), kService, kPath, kInterface, open ? QStringLiteral("Activate") : QStringLiteral("Deactivate"));
}
} // namespace fcitx

// IBus runs its own bus; its address is in IBUS_ADDRESS or in the file the daemon writes.
namespace ibus {
const QString kService = QStringLiteral("org.freedesktop.IBus");
const QString kPath = QStringLiteral("/org/freedesktop/IBus");
const QString kInterface = QStringLiteral("org.freedesktop.IBus");
const QString kConnection = QStringLiteral("tavrel-ibus");

// The engines last seen in each role, written by state() and tried first by set(). Both are empty
// until state() has met such an engine.
QString lastImeEngine;
QString lastKeyboardEngine;

// Rebuilds the name of the daemon's address file when neither variable is set: machine id, host
// and display joined by hyphens. With WAYLAND_DISPLAY "wayland-0" it ends in "-unix-wayland-0".
// Empty when no display is named or the file gives no address.
QString address()
{
    const QString env = qEnvironmentVariable("IBUS_ADDRESS");
    if (!env.isEmpty())
        return env;
    QString file = qEnvironmentVariable("IBUS_ADDRESS_FILE");
    if (file.isEmpty()) {
        QString machineId;
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile f(QString::fromLatin1(path));
            if (f.open(QIODevice::ReadOnly)) {
                machineId = QString::fromLatin1(f.readAll()).trimmed();
                break;
            }
        }
        QString host = QStringLiteral("unix");
        QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (display.isEmpty()) {
            const QString x = qEnvironmentVariable("DISPLAY");
            const qsizetype colon = x.indexOf(u':');
            if (colon < 0)
                return {};
            if (colon > 0)
                host = x.left(colon);
            // Drops the screen number: ":0.0" gives host "unix" and display "0", while "box:10.0"
            // gives host "box" and display "10".
            display = x.mid(colon + 1).section(u'.', 0, 0);
        }
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        file = config + QStringLiteral("/ibus/bus/") + machineId + u'-' + host + u'-' + display;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // 13 is the length of "IBUS_ADDRESS=". The address itself can contain further equal signs, so
    // the line is cut by length rather than split.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("IBUS_ADDRESS="))
            return QString::fromUtf8(line.mid(13)).trimmed();
    return {};
}

bool connection(QDBusConnection& bus)
{
    const QString addr = address();
    if (addr.isEmpty())
        return false;
    bus = QDBusConnection::connectToBus(addr, kConnection);
    if (!bus.isConnected()) {
        // Qt hands back an existing connection for a known name, so a failed one must be removed
        // or the next attempt would get it again.
        QDBusConnection::disconnectFromBus(kConnection);
        return false;
    }
    return true;
}

// The name of the global engine ("xkb:jp::jpn", "mozc-jp" …), empty when IBus does not answer.
QString globalEngine(const QDBusConnection& bus)
{
    const QDBusMessage reply = callOn(bus, kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("Get"), {kInterface, QStringLiteral("GlobalEngine")});
    if (!ok(reply) || reply.arguments().isEmpty())
        return {};
    QVariant v = reply.arguments().first();
    // A variant can arrive as QDBusVariant or still packed in a QDBusArgument; each pass removes
    // one layer, and the limit of four bounds the loop.
    for (int depth = 0; depth < 4; ++depth) { // the property is a variant holding the description
        if (v.userType() == qMetaTypeId<QDBusVariant>()) {
            v = v.value<QDBusVariant>().variant();
            continue;
        }
        if (v.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument inner = v.value<QDBusArgument>();
            if (inner.currentType() == QDBusArgument::VariantType) {
                QDBusVariant dv;
                inner >> dv;
                v = dv.variant();
                continue;
            }
        }
        break;
    }
    // Anything but a packed structure here cannot be the description, and reading it as one would
    // fail.
    if (v.userType() != qMetaTypeId<QDBusArgument>())
        return {};
    // An IBusEngineDesc: (type name, attachments, engine name, …).
    const QDBusArgument arg = v.value<QDBusArgument>();
    QString typeName;
    QVariantMap attachments;
    QString name;
    // Fields must be read in their order on the wire, so the two before the name are extracted
    // although they are not used.
    arg.beginStructure();
    arg >> typeName >> attachments >> name;
    arg.endStructure();
    return name;
}

// 1 open, 0 closed, -1 when IBus does not answer.
int state()
{
    // QDBusConnection has no default constructor; this handle is a placeholder that connection()
    // replaces.
    QDBusConnection bus(kConnection);
    if (!connection(bus))
        return -1;
    const QString engine = globalEngine(bus);
    if (engine.isEmpty())
        return -1;
    // "xkb:jp::jpn" is a plain keyboard layout and gives 0; "mozc-jp" gives 1. Either is
    // remembered for set().
    const bool keyboard = engine.startsWith(QStringLiteral("xkb:"));
    (keyboard ? lastKeyboardEngine : lastImeEngine) = engine;
    return keyboard ? 0 : 1;
}

void set(bool open)
{
    QDBusConnection bus(kConnection);
    if (!connection(bus))
        return;
    QStringList engines;
    if (open)
        engines << lastImeEngine << QStringLiteral("mozc-jp") << QStringLiteral("anthy") << QStringLiteral("kkc");
    else
        engines << lastKeyboardEngine << QStringLiteral("xkb:jp::jpn") << QStringLiteral("xkb:us::eng");
    // Tries the remembered engine, then the fixed names, and stops at the first one IBus accepts.
    // An engine that is not installed costs a failed call and the next is tried.
    for (const QString& engine : engines)
        if (!engine.isEmpty() &&
            ok(callOn(bus, kService, kPath, kInterface, QStringLiteral("SetGlobalEngine"), {engine})))
            return;
}
} // namespace ibus

// True while the focused widget shows a composition.
bool g_composing = false;

// Sits on the application, so it sees events before their receivers do. An empty preedit string
// means the composition was committed or dropped; returning false lets every event go on to its
// receiver.
class CompositionWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::InputMethod)
            g_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        else if (event->type() == QEvent::FocusOut && watched->isWidgetType())
            g_composing = false;
        return false;
    }
};

// Becomes null when the application deletes its child, so a later application gets a new filter.
QPointer<CompositionWatch> g_watch;

} // namespace

bool isOpen(const QWidget*)
{
    // State 0, no input context, is still an answer: it reads as closed and IBus is not asked.
    if (const int s = fcitx::state(); s >= 0)
        return s == 2;
    return ibus::state() == 1;
}

bool setOpen(QWidget*, bool open)
{
    if (const int s = fcitx::state(); s >= 0) {
        if ((s == 2) != open)
            fcitx::set(open);
        return s == 2;
    }
    // This query must precede set(): it stores the current engine. Closing from "mozc-jp" records
    // that name, and the next opening tries it first.
    const int s = ibus::state();
    if (s >= 0 && (s == 1) != open)
        ibus::set(open);
    return s == 1;
}

void watchCompositions()
{
    if (g_watch || QCoreApplication::instance() == nullptr)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    auto* watch = new CompositionWatch(app);
    app->installEventFilter(watch);
    g_watch = watch;
}

bool compositionInProgress()
{
    // A composition begun before the filter was installed goes unnoticed until its next input
    // method event.
    watchCompositions();
    return g_composing;
}

void cancelComposition()
{
    if (QGuiApplication::instance() != nullptr)
        QGuiApplication::inputMethod()->reset();
    // Cleared directly, so the flag does not depend on the reset delivering an event.
    g_composing = false;
}

bool isFullWidthSpace(const QEvent* event)
{
    static const QString space(QChar(0x3000));
    if (event == nullptr)
        return false;
    if (event->type() == QEvent::KeyPress)
        return static_cast<const QKeyEvent*>(event)->text() == space;
    if (event->type() == QEvent::InputMethod) {
        const auto* im = static_cast<const QInputMethodEvent*>(event);
        // The commit must be exactly one such space; two of them, or a composition still showing,
        // do not count.
        return im->commitString() == space && im->preeditString().isEmpty();
    }
    return false;
}

} // namespace tv::ime
