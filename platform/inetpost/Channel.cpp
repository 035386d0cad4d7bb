#include "platform/inetpost/Channel.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Parallel.h"
#include "platform/os/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace tv::inet {

namespace {

constexpr int kTimeoutMs = 60000;

std::mutex g_caMutex;
QList<QSslCertificate>& extraCas()
{
    static QList<QSslCertificate> list;
    return list;
}

// A place the system's authorities come from: a file, or a folder whose files hold them (all its
// files, or those named *.pem and *.crt).
struct AuthorityPlace {
    std::string path;
    bool everyFile = false;
};

// Qt's system store (the folders and bundles it reads on Unix) and what OpenSSL is told to read
// through SSL_CERT_FILE and SSL_CERT_DIR.
std::vector<AuthorityPlace> authorityPlaces(const char* file, const char* dir)
{
    std::vector<AuthorityPlace> places;
    for (const char* path : {"/etc/ssl/certs", "/usr/lib/ssl/certs", "/usr/share/ssl", "/usr/local/ssl",
                             "/var/ssl/certs", "/usr/local/ssl/certs", "/etc/openssl/certs", "/opt/openssl/certs",
                             "/etc/ssl", "/etc/pki/tls/certs/ca-bundle.crt", "/usr/local/share/certs/ca-root-nss.crt"})
        places.push_back({path, false});
    if (file && *file)
        places.push_back({file, true});
    if (dir && *dir)
        for (const QString& one : QString::fromLocal8Bit(dir).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            places.push_back({one.toLocal8Bit().toStdString(), true});
    return places;
}

// The files of the places, each once by its real path, and in stamp what the places look like now:
// for each place and each file in it its identity, size and times.
std::vector<std::string> authorityFiles(const std::vector<AuthorityPlace>& places, std::string& stamp)
{
    std::set<std::string> files;
    auto look = [&stamp](const std::string& path, struct stat& st) {
        if (::stat(path.c_str(), &st) != 0)
            return false;
        stamp += path + '\n' + std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino) + ' ' +
                 std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
                 std::to_string(st.st_mtim.tv_nsec) + ' ' + std::to_string(st.st_ctim.tv_sec) + '.' +
                 std::to_string(st.st_ctim.tv_nsec) + '\n';
        return true;
    };
    auto keep = [&files](const std::string& path) {
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (!ec)
            files.insert(real.string());
    };
    for (const AuthorityPlace& place : places) {
        struct stat st {};
        if (!look(place.path, st))
            continue;
        if (!S_ISDIR(st.st_mode)) {
            keep(place.path);
            continue;
        }
        std::vector<std::string> entries;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(place.path, ec))
            entries.push_back(entry.path().string());
        std::sort(entries.begin(), entries.end());
        for (const std::string& entry : entries) {
            const bool named = entry.ends_with(".pem") || entry.ends_with(".crt");
            if (look(entry, st) && S_ISREG(st.st_mode) && (place.everyFile || named))
                keep(entry);
        }
    }
    return {files.begin(), files.end()};
}

// The PEM certificates of the files. Parsing them is most of the cost, so it is shared out over a
// few threads, a file cut after each of its certificates (one bundle holds them all).
QList<QSslCertificate> readAuthorities(const std::vector<std::string>& files)
{
    static const QByteArray end = "-----END CERTIFICATE-----";
    std::vector<QByteArray> pieces;
    for (const std::string& path : files) {
        QFile file(QString::fromLocal8Bit(path.c_str()));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        for (qsizetype from = 0, at = 0; (at = text.indexOf(end, from)) >= 0; from = at + end.size())
            pieces.push_back(text.mid(from, at + end.size() - from));
    }
    QSslSocket::supportsSsl(); // the TLS backend is loaded here, not by the helpers
    std::vector<QList<QSslCertificate>> parsed(pieces.size());
    os::forEachIndex(pieces.size(), [&](size_t i) { parsed[i] = QSslCertificate::fromData(pieces[i], QSsl::Pem); });
    QList<QSslCertificate> list;
    for (const QList<QSslCertificate>& some : parsed)
        list += some;
    return list;
}

// The system's authorities, read again only when a place they come from changed (reading them costs
// far more than looking at the places): an authority the system adds while Tavrel runs is trusted
// from the next connection on.
QList<QSslCertificate> systemAuthorities()
{
    static std::mutex mutex;
    static std::optional<std::pair<std::string, QList<QSslCertificate>>> read;
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    std::string stamp;
    const std::vector<std::string> files = authorityFiles(authorityPlaces(file, dir), stamp);
    std::lock_guard lock(mutex);
    if (!read || read->first != stamp)
        read.emplace(std::move(stamp), readAuthorities(files));
    return read->second;
}

} // namespace

bool addTrustedCaCertificates(const std::string& pemPath)
{
    const QList<QSslCertificate> certs =
        QSslCertificate::fromPath(QString::fromStdString(os::toFsPath(pemPath).string()), QSsl::Pem);
    if (certs.isEmpty())
        return false;
    std::lock_guard lock(g_caMutex);
    extraCas().append(certs);
    return true;
}

namespace detail {

void Status::set(const std::string& t)
{
    text = t;
    if (callback)
        callback(text);
}

void Status::fail(std::int32_t result, const std::string& description)
{
    set(description);
    throw InetError(result, description);
}

std::string tlsWithdrawnText()
{
    return cp::sj("サーバーが暗号化通信（TLS）を使えなくなっています。パスワードを守るため接続を中止しました");
}

ChannelFactory& factorySlot()
{
    static ChannelFactory factory;
    return factory;
}

ChannelFactory setChannelFactory(ChannelFactory factory)
{
    ChannelFactory previous = std::move(factorySlot());
    factorySlot() = std::move(factory);
    return previous;
}

std::unique_ptr<Channel> makeChannel(Status& status)
{
    if (factorySlot())
        return factorySlot()(status);
    return std::make_unique<SocketChannel>(status);
}

SocketChannel::SocketChannel(Status& status) : m_status(status) {}

SocketChannel::~SocketChannel() { SocketChannel::close(); }

void SocketChannel::checkIdle()
{
    // Events handled while waiting may call the client again; that call must neither send nor read.
    if (m_waiting)
        m_status.fail(kErrProtocol, cp::sj("サーバーとの通信中のため処理できません"));
}

void SocketChannel::open(const std::string& host, int port, bool tls)
{
    checkIdle();
    close();
    m_host = host;
    m_buffer.clear();
    m_offset = 0;
    m_sslFailed = m_certificateRefused = false;
    m_socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    {
        // Setting a list ends Qt's loading of system roots on demand: the list holds them itself.
        QList<QSslCertificate> authorities = systemAuthorities();
        std::lock_guard lock(g_caMutex);
        config.setCaCertificates(authorities + extraCas());
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    m_socket->setSslConfiguration(config);
    QObject::connect(m_socket.get(), &QSslSocket::sslErrors,
                     [this](const QList<QSslError>&) { m_certificateRefused = true; });
    QObject::connect(m_socket.get(), &QAbstractSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::SslHandshakeFailedError || e == QAbstractSocket::SslInternalError ||
            e == QAbstractSocket::SslInvalidUserDataError)
            m_sslFailed = true;
    });
    const QString qhost = QString::fromStdString(cp::toUtf8(host));
    if (tls && !QSslSocket::supportsSsl())
        failTls();
    if (tls)
        m_socket->connectToHostEncrypted(qhost, static_cast<quint16>(port));
    else
        m_socket->connectToHost(qhost, static_cast<quint16>(port));
    const std::string where = host + ":" + std::to_string(port);
    waitFor([this, tls] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            return true;
        return tls ? m_socket->isEncrypted() : m_socket->state() == QAbstractSocket::ConnectedState;
    });
    if (tls && (m_sslFailed || m_certificateRefused))
        failTls();
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        close();
        m_status.fail(kErrConnect, cp::sj("サーバーに接続できませんでした ") + where);
    }
}

void SocketChannel::failTls()
{
    const bool refused = m_certificateRefused;
    close();
    if (refused)
        m_status.fail(kErrTls, cp::sj("サーバーの証明書を確認できなかったため接続を中止しました"));
    m_status.fail(kErrTls, cp::sj("暗号化通信（TLS）を開始できませんでした"));
}

void SocketChannel::startTls()
{
    checkIdle();
    if (!QSslSocket::supportsSsl())
        failTls();
    m_buffer.clear();
    m_offset = 0;
    m_socket->setPeerVerifyName(QString::fromStdString(cp::toUtf8(m_host)));
    m_socket->startClientEncryption();
    waitFor([this] { return m_socket->isEncrypted() || m_socket->state() == QAbstractSocket::UnconnectedState; });
    if (!m_socket->isEncrypted() || m_sslFailed || m_certificateRefused)
        failTls();
}

bool SocketChannel::isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

bool SocketChannel::isEncrypted() const { return m_socket && m_socket->isEncrypted(); }

void SocketChannel::close()
{
    if (!m_socket)
        return;
    QSslSocket* socket = m_socket.release();
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
    m_buffer.clear();
    m_offset = 0;
}

void SocketChannel::send(std::string_view bytes)
{
    checkIdle();
    if (!isOpen())
        m_status.fail(kErrProtocol, cp::sj("サーバーとの接続が切れました"));
    m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string SocketChannel::readLine()
{
    checkIdle();
    m_tooLong = false;
    auto lineEnd = [this] { return m_buffer.indexOf('\n', m_offset); };
    while (lineEnd() < 0) {
        if (!m_socket)
            m_status.fail(kErrProtocol, cp::sj("サーバーとの接続が切れました"));
        if (m_buffer.size() - m_offset > kMaxLine) {
            // Too long to keep: what came so far is dropped and the rest of the line skipped.
            m_tooLong = true;
            m_buffer.clear();
            m_offset = 0;
        }
        waitFor([&] {
            m_buffer += m_socket->readAll();
            return m_buffer.size() - m_offset > kMaxLine || lineEnd() >= 0 ||
                   m_socket->state() == QAbstractSocket::UnconnectedState;
        });
        if (lineEnd() < 0 && m_socket->state() == QAbstractSocket::UnconnectedState)
            break;
    }
    const qsizetype end = lineEnd();
    if (end < 0) {
        close();
        m_status.fail(kErrProtocol, cp::sj("サーバーとの接続が切れました"));
    }
    std::string line;
    if (!m_tooLong)
        line.assign(m_buffer.constData() + m_offset, static_cast<size_t>(end - m_offset));
    m_offset = end + 1;
    if (m_offset > 65536 && m_offset > m_buffer.size() / 2) { // drop what was read, not line by line
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void SocketChannel::waitFor(const std::function<bool()>& done)
{
    checkIdle();
    m_waiting = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_waiting};
    // The time limit runs from the last bytes that moved, so a long upload or download goes on.
    QDeadlineTimer deadline(kTimeoutMs);
    auto progress = [this] { return m_socket->bytesToWrite() - m_socket->bytesAvailable() - m_buffer.size(); };
    qint64 lastProgress = progress();
    while (!done()) {
        if (deadline.hasExpired() || !QCoreApplication::instance()) { // no event loop once the application is gone
            close();
            m_status.fail(kErrTimeout, cp::sj("サーバーから応答がありません"));
        }
        QEventLoop loop;
        QSslSocket* s = m_socket.get();
        QObject::connect(s, &QIODevice::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(s, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(s, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
        QObject::connect(s, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
        QObject::connect(s, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
        QObject::connect(s, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
        QObject::connect(s, &QIODevice::bytesWritten, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
        if (!m_socket)
            m_status.fail(kErrProtocol, cp::sj("サーバーとの接続が切れました"));
        if (const qint64 now = progress(); now != lastProgress) {
            lastProgress = now;
            deadline = QDeadlineTimer(kTimeoutMs);
        }
    }
}

} // namespace detail
} // namespace tv::inet
