#pragma once
// A private bus with stand-in input method frameworks: the fcitx5 controller and IBus, answering on
// their own thread. The bus lives as long as the object.

#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <memory>

namespace tv::test {

// Answers both frameworks' calls: fcitx5's State (1 inactive, 2 active), Activate and Deactivate,
// and IBus's GlobalEngine property and SetGlobalEngine (only "mozc-jp" and "xkb:…" engines exist).
class FakeFramework : public QDBusVirtualObject {
public:
    std::atomic<int> fcitxState{1};
    QString ibusEngine = QStringLiteral("xkb:jp::jpn");
    QStringList ibusSets;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
};

class FakeInputMethod {
public:
    // Starts the bus with its socket in dir; started() tells whether it came up.
    explicit FakeInputMethod(const std::filesystem::path& dir);
    ~FakeInputMethod();
    FakeInputMethod(const FakeInputMethod&) = delete;
    FakeInputMethod& operator=(const FakeInputMethod&) = delete;

    bool started() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    FakeFramework& framework() { return *m_fake; }

    // Offers the stand-in under a service name at a path.
    bool serve(const QString& service, const QString& path);
    // Makes the bus the session bus and serves fcitx5 on it.
    bool serveFcitx5();
    // Makes the bus IBus's own bus and serves IBus on it.
    bool serveIBus();

private:
    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    std::unique_ptr<FakeFramework> m_fake = std::make_unique<FakeFramework>();
};

} // namespace tv::test
