#pragma once
// A scripted mail server for protocol tests of the POP3 and SMTP clients: while it lives, every new
// client session talks to it instead of a socket. Each line the client sends must match the next step
// of the script, whose answer is then queued for the client to read. After an SMTP "DATA" answered
// with 354, the mail's lines are taken without a step up to the "." line.

#include "platform/inetpost/Channel.h"

#include <functional>
#include <string>
#include <vector>

namespace tv::test {

class ScriptedServer {
public:
    struct Step {
        std::string expect;  // the client's line; a trailing '*' matches any rest
        std::string answer;  // bytes for the client, CRLF line ends included
        bool hangUp = false; // the server closes the connection after the answer
        // More of the answer, piece by piece as the client reads it (empty: the answer is whole), so
        // that an answer of any size costs the test no memory.
        std::function<std::string()> more = {};
    };
    ScriptedServer(std::string greeting, std::vector<Step> steps);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // A POP3 session that logs in with USER and PASS after CAPA (answered with caps), then goes on with
    // the steps.
    static std::vector<Step> afterLogin(const std::string& caps, std::vector<Step> then,
                                        const std::string& user = "taro", const std::string& password = "secret-pw");

    // The answer to a POP3 RETR of a mail of about `mib` MiB, made as the client reads it: the text
    // "hello" and one base64 attachment "big.bin" of mib * kStreamedBytesPerMib bytes.
    static Step streamedMail(const std::string& command, size_t mib);
    static constexpr size_t kStreamedBytesPerMib = (1u << 20) / 78 * 57; // lines of 76 characters

    // Every line the client sent, in order.
    const std::vector<std::string>& received() const { return m_received; }
    // The first line that did not match the script ("" when none).
    const std::string& mismatch() const { return m_mismatch; }
    // True when every step was used.
    bool done() const { return m_next == m_steps.size(); }

private:
    class Channel;
    std::string m_greeting;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    std::vector<std::string> m_received;
    std::string m_mismatch;
    inet::detail::ChannelFactory m_previous;
};

} // namespace tv::test
