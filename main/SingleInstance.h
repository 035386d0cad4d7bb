#pragma once
// One running Tavrel per user: a lock file and a local socket in the user's runtime folder. The
// first start holds the lock and listens; a later start finds the lock held and hands "activate" to
// the first one over the socket. The same socket carries the compose tool's "mail saved" notice.

#include <QLocalServer>
#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

namespace tv::main {

class SingleInstance {
public:
    enum class Result {
        First,       // this process holds the lock and listens
        HandedOver,  // another instance runs and took "activate"
        Unreachable, // the lock is held but its holder does not answer
        Failed,      // no lock file can be made
    };

    // Lock and socket below folder; empty: the user's runtime folder.
    explicit SingleInstance(QString folder = {});
    ~SingleInstance();

    Result acquire();

    // Called for each line a later process sends ("activate", "mailsaved <kind>").
    void setHandler(std::function<void(const QByteArray& line)> handler) { m_handler = std::move(handler); }

    // Sends one line to the running instance; false when nobody listens.
    bool send(const QByteArray& line, int timeoutMs = 3000) const;

    QString socketPath() const { return m_folder + QStringLiteral("/tavrel.socket"); }
    QString lockPath() const { return m_folder + QStringLiteral("/tavrel.lock"); }

private:
    void onConnection();
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void(const QByteArray&)> m_handler;
};

} // namespace tv::main
