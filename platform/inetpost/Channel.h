#pragma once
// A line-oriented connection to a mail server over QSslSocket. Waits run a local event loop with a
// deadline, so the thread keeps handling its events while the server answers.

#include "platform/inetpost/InetPost.h"

#include <QByteArray>

#include <memory>
#include <string>
#include <string_view>

class QSslSocket;

namespace tv::inet::detail {

// The status texts of one client: the last text and the callback that hears each one.
struct Status {
    StatusCallback callback;
    std::string text;
    void set(const std::string& t);
    // Sets the status to the error's description and throws it.
    [[noreturn]] void fail(std::int32_t result, const std::string& description);
};

class Channel {
public:
    explicit Channel(Status& status);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Connects, with TLS from the start when tls is set.
    void open(const std::string& host, int port, bool tls);
    void startTls();
    bool isOpen() const;
    bool isEncrypted() const;
    void close();

    void send(std::string_view bytes);
    void sendLine(std::string_view line) { send(std::string(line) + "\r\n"); }
    // The next line without its line end.
    std::string readLine();

private:
    void checkIdle();
    void waitFor(const std::function<bool()>& done);
    void failTls();

    Status& m_status;
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_buffer; // received bytes; those before m_offset are read
    qsizetype m_offset = 0;
    std::string m_host;
    bool m_sslFailed = false;
    bool m_certificateRefused = false;
    bool m_waiting = false;
};

} // namespace tv::inet::detail
