/*
 * Replaces the clients' connection with an in-memory one that plays a script. The constructor
 * installs a factory that builds a Channel for each new session, and the destructor puts the
 * former factory back. What a client sends is cut into lines in send(), matched in answer()
 * against the current step, and the step's answer is queued in m_out, where readLine() picks it
 * up. The script position, the received lines and the first mismatch live in the server, so a
 * second session carries on where the first one stopped.
 */
#include "tests/support/ScriptedServer.h"

#include "platform/codepage/CodePage.h"

#include <deque>
#include <memory>

namespace tv::test {

using inet::kErrProtocol;

class ScriptedServer::Channel : public inet::detail::Channel {
public:
    Channel(ScriptedServer& server, inet::detail::Status& status) : m_server(server), m_status(status) {}

    // The address is ignored. The greeting is queued at once and uses no step, so the client can
    // read before it has sent anything.
    void open(const std::string&, int, bool tls) override
    {
        m_open = true;
        m_encrypted = tls;
        m_out = m_server.m_greeting;
    }
    void startTls() override { m_encrypted = true; }
    bool isOpen() const override { return m_open; }
    bool isEncrypted() const override { return m_open && m_encrypted; }
    void close() override { m_open = false; }

    void send(std::string_view bytes) override
    {
        if (!m_open)
            m_status.fail(kErrProtocol, cp::sj("サーバーとの接続が切れました"));
        m_pending.append(bytes);
        // One send may hold several lines or only part of one. "USER taro\r\nPA" answers "USER
        // taro" and keeps "PA" until the rest arrives.
        for (size_t end; (end = m_pending.find("\r\n")) != std::string::npos;) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 2);
            answer(line);
        }
    }

    std::string readLine() override
    {
        m_tooLong = false;
        size_t end = m_out.find('\n', m_read);
        while (end == std::string::npos && m_more) {
            // What was read goes; the streamed answer's next piece comes.
            m_out.erase(0, m_read);
            m_read = 0;
            const std::string piece = m_more();
            // An empty piece marks the end of the stream. Without dropping the producer here, an
            // answer lacking a line end would loop forever.
            if (piece.empty())
                m_more = nullptr;
            m_out += piece;
            end = m_out.find('\n');
        }
        if (end == std::string::npos) {
            m_open = false;
            m_status.fail(kErrProtocol, cp::sj("サーバーとの接続が切れました"));
        }
        std::string line;
        // A line over the limit is reported through m_tooLong and comes back empty, but it is
        // still consumed, so the next read starts at the line after it.
        if (end - m_read > size_t(kMaxLine))
            m_tooLong = true;
        else
            line = m_out.substr(m_read, end - m_read);
        m_read = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

private:
    void answer(const std::string& line)
    {
        // Recorded before any check, so received() also holds mail text, unmatched lines and lines
        // sent after a hang-up.
        m_server.m_received.push_back(line);
        // The channel stays open after a hang-up so that the queued answer can still be read;
        // readLine() closes it once nothing is left.
        if (m_hungUp)
            return;
        // The text after SMTP's DATA runs to the "." line, which the script answers.
        if (m_inData && line != ".")
            return;
        m_inData = false;
        if (m_server.m_next >= m_server.m_steps.size()) {
            if (m_server.m_mismatch.empty())
                m_server.m_mismatch = line;
            return;
        }
        const Step& step = m_server.m_steps[m_server.m_next];
        // "RETR *" matches "RETR 7", and "*" alone matches any line. The emptiness test must come
        // first, as back() needs at least one character.
        const bool matches = !step.expect.empty() && step.expect.back() == '*'
                                 ? line.starts_with(step.expect.substr(0, step.expect.size() - 1))
                                 : line == step.expect;
        if (!matches) {
            if (m_server.m_mismatch.empty())
                m_server.m_mismatch = line;
            // The step is not used up, so a later line can still match it. Nothing is queued for
            // the wrong line.
            return;
        }
        ++m_server.m_next;
        // Appended, because the client may send several commands before it reads. The producer
        // below is replaced instead, so a streamed answer has to be read to its end before the
        // next matching command.
        m_out += step.answer;
        m_more = step.more;
        m_hungUp = step.hangUp;
        m_inData = line == "DATA" && step.answer.starts_with("354");
    }

    ScriptedServer& m_server;
    inet::detail::Status& m_status;
    bool m_open = false;
    bool m_encrypted = false;
    bool m_hungUp = false;
    bool m_inData = false;
    std::string m_pending; // a partly sent line
    std::string m_out;     // what the server said, from where the client may not have read it yet
    size_t m_read = 0;
    std::function<std::string()> m_more; // the rest of a streamed answer
};

ScriptedServer::ScriptedServer(std::string greeting, std::vector<Step> steps)
        : m_greeting(std::move(greeting)), m_steps(std::move(steps))
{
    // The factory and its channels keep a reference to this object, so it must outlive every
    // session opened through it.
    m_previous = inet::detail::setChannelFactory(
        [this](inet::detail::Status& status) { return std::make_unique<Channel>(*this, status); });
}

std::vector<ScriptedServer::Step> ScriptedServer::afterLogin(const std::string& caps, std::vector<Step> then,
                                                             const std::string& user, const std::string& password)
{
    std::vector<Step> steps = {{"CAPA", caps}, {"USER " + user, "+OK\r\n"}, {"PASS " + password, "+OK\r\n"}};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

ScriptedServer::Step ScriptedServer::streamedMail(const std::string& command, size_t mib)
{
    std::string line;
    // 19 groups of 4 characters make 76, or 78 with the line end. A block holds 1048576 / 78 =
    // 13443 such lines, which decode to 13443 * 57 = 766251 bytes.
    for (int i = 0; i < 19; ++i)
        line += "QUJD";
    line += "\r\n";
    std::string block;
    for (size_t i = 0; i < (1u << 20) / line.size(); ++i)
        block += line;
    // Copies of the step share these two counters, since std::function copies its captures. The
    // answer can therefore be streamed only once.
    auto left = std::make_shared<size_t>(mib);
    auto ended = std::make_shared<bool>(false);
    return {command,
            "+OK\r\nSubject: big\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: "
            "text/plain\r\n\r\nhello\r\n--b\r\nContent-Type: application/octet-stream; name=big.bin\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n",
            false, [left, ended, block]() -> std::string {
                if (*left > 0) {
                    --*left;
                    return block;
                }
                if (*ended)
                    return {};
                *ended = true;
                return "--b--\r\n.\r\n";
            }};
}

// Servers that overlap must end in reverse order of creation, or a factory of a dead server would
// be put back.
ScriptedServer::~ScriptedServer() { inet::detail::setChannelFactory(std::move(m_previous)); }

} // namespace tv::test
