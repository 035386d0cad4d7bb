/*
 * Makes the first process on a folder take a lock and listen on a local socket, while a later one
 * passes it a line of text and waits for the answer. acquire picks the role, and the lock, not the
 * socket, settles who is first. send writes one line, which onConnection acknowledges before
 * giving it to the handler.
 */
#include "main/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace tv::main {

namespace {

constexpr qint64 kMaxLine = 256;

QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

SingleInstance::SingleInstance(QString folder) : m_folder(folder.isEmpty() ? runtimeFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance()
{
    // The server closes before the lock is released. Otherwise a new process could take the lock
    // and create its socket, and this close would then remove that file.
    m_server.reset();
    if (m_lock)
        m_lock->unlock();
}

SingleInstance::Result SingleInstance::acquire()
{
    if (!QDir().mkpath(m_folder))
        return Result::Failed;
    m_lock = std::make_unique<QLockFile>(lockPath());
    if (!m_lock->tryLock(0)) {
        const auto error = m_lock->error();
        m_lock.reset();
        if (error != QLockFile::LockFailedError)
            return Result::Failed;
        return send("activate") ? Result::HandedOver : Result::Unreachable;
    }
    // Only the lock holder gets here, so a socket file still present comes from a process that
    // ended without closing it; listen would fail on it.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_server.reset();
        m_lock->unlock();
        m_lock.reset();
        return Result::Failed;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { onConnection(); });
    return Result::First;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                QByteArray line = socket->readLine(kMaxLine).trimmed();
                // Answered before the handler runs, so a slow handler does not use up the sender's
                // timeout.
                socket->write("ok\n");
                socket->flush();
                if (m_handler)
                    m_handler(line);
            }
            if (!socket->canReadLine() && socket->bytesAvailable() > kMaxLine)
                socket->abort(); // a line that never ends
        });
    }
}

bool SingleInstance::send(const QByteArray& line, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(line + "\n");
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    return socket.readLine().trimmed() == "ok";
}

} // namespace tv::main
