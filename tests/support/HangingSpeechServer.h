#pragma once
// A speech-dispatcher stand-in for tests and benchmarks that answers the connection and the first
// `messages` texts, then hangs: it keeps the connection open and never answers again (as
// speech-dispatcher did when its sound server stopped). It lives in a temporary folder of its own.

#include <atomic>
#include <string>
#include <thread>

namespace tv::test {

class HangingSpeechServer {
public:
    explicit HangingSpeechServer(int messages);
    ~HangingSpeechServer();
    HangingSpeechServer(const HangingSpeechServer&) = delete;
    HangingSpeechServer& operator=(const HangingSpeechServer&) = delete;

    // The server's socket, for SPEECHD_ADDRESS ("unix_socket:" + path).
    std::string socketPath() const { return m_folder + "/speechd.sock"; }
    // Texts answered so far.
    int textsTaken() const { return m_taken; }

private:
    void serve();
    void answer(int client, const std::string& bytes);

    const int m_messages;
    std::string m_folder;
    int m_listener = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_taken{0};
    std::string m_pending;
    bool m_inText = false;
};

} // namespace tv::test
