#pragma once
// The connection of the mail clients to their server.

#include "platform/inetpost/InetPost.h"

#include <QByteArray>

#include <functional>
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

// A line-oriented connection to a mail server. The POP3 and SMTP clients speak through this interface;
// tests put a scripted dialogue in its place (setChannelFactory).
class Channel {
public:
    virtual ~Channel() = default;

    // Connects, with TLS from the start when tls is set.
    virtual void open(const std::string& host, int port, bool tls) = 0;
    virtual void startTls() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isEncrypted() const = 0;
    virtual void close() = 0;

    virtual void send(std::string_view bytes) = 0;
    void sendLine(std::string_view line) { send(std::string(line) + "\r\n"); }
    // The next line without its line end. A line longer than kMaxLine is read to its end and dropped:
    // the result is empty and lastLineTooLong() true until the next line.
    virtual std::string readLine() = 0;
    bool lastLineTooLong() const { return m_tooLong; }

    static constexpr qsizetype kMaxLine = 16 * 1024 * 1024;

protected:
    bool m_tooLong = false;
};

// The refusal of a session whose server no longer offers TLS.
std::string tlsWithdrawnText();

// Makes the channel of each new client session.
using ChannelFactory = std::function<std::unique_ptr<Channel>(Status& status)>;
// Replaces the factory for the whole process (an empty one restores the socket channel); returns the
// previous one.
ChannelFactory setChannelFactory(ChannelFactory factory);
std::unique_ptr<Channel> makeChannel(Status& status);

// The channel over QSslSocket. Waits run a local event loop with a deadline, so the thread keeps
// handling its events while the server answers.
class SocketChannel : public Channel {
public:
    explicit SocketChannel(Status& status);
    ~SocketChannel() override;
    SocketChannel(const SocketChannel&) = delete;
    SocketChannel& operator=(const SocketChannel&) = delete;

    void open(const std::string& host, int port, bool tls) override;
    void startTls() override;
    bool isOpen() const override;
    bool isEncrypted() const override;
    void close() override;
    void send(std::string_view bytes) override;
    std::string readLine() override;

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
