/*
 * Listens on a Unix socket in a temporary folder and plays the server side of the speech protocol
 * until a set number of texts has been taken, after which it reads on but stays silent. The
 * constructor binds the socket and starts one thread; that thread polls the listener and the
 * clients and passes received bytes to answer(), which splits them into lines. The unfinished line
 * and the text mode belong to the server as a whole, not to each client, so conversations must not
 * overlap.
 */
#include "tests/support/HangingSpeechServer.h"

#include <QByteArray>

#include <cstring>
#include <filesystem>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tv::test {

HangingSpeechServer::HangingSpeechServer(int messages) : m_messages(messages)
{
    char pattern[] = "/tmp/tavrel-hang-XXXXXX";
    if (!::mkdtemp(pattern))
        return;
    m_folder = pattern;
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath().c_str(), sizeof address.sun_path - 1);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0)
        return;
    m_thread = std::thread([this] { serve(); });
}
HangingSpeechServer::~HangingSpeechServer()
{
    // The thread notices the flag after at most one poll of 50 ms. It is joined before the
    // listener is closed and the folder removed, because it still uses the descriptor.
    m_stop = true;
    ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}
void HangingSpeechServer::serve()
{
    std::vector<int> clients;
    while (!m_stop) {
        // One slot for the listener and eight for clients; the size check before accepting keeps
        // the array from overflowing.
        pollfd fds[9];
        nfds_t n = 0;
        fds[n++] = {m_listener, POLLIN, 0};
        for (const int c : clients)
            fds[n++] = {c, POLLIN, 0};
        if (::poll(fds, n, 50) <= 0)
            continue;
        if ((fds[0].revents & POLLIN) && clients.size() < 8) {
            const int c = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                clients.push_back(c);
        }
        for (nfds_t i = 1; i < n; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                answer(fds[i].fd, std::string(buffer, size_t(got)));
        }
    }
    for (const int c : clients)
        ::close(c);
}
// Answers each complete line; silent once the texts allowed were taken.
void HangingSpeechServer::answer(int client, const std::string& bytes)
{
    m_pending += bytes;
    // A line may be split over several reads: "SPE" stays pending, and "AK\r\n" then completes the
    // command.
    for (size_t end; (end = m_pending.find("\r\n")) != std::string::npos;) {
        const std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 2);
        // Lines are still consumed after the limit, just without a reply. With a limit of 0 even
        // the first command gets none.
        if (m_taken >= m_messages)
            continue; // hung
        std::string reply;
        if (m_inText) {
            // Inside a text only the lone dot is answered; the other lines leave the reply empty.
            // The running count serves as the message number, so the first text gets 225-1.
            if (line == ".") {
                m_inText = false;
                ++m_taken;
                reply = "225-" + std::to_string(m_taken) + "\r\n225 OK MESSAGE QUEUED\r\n";
            }
        } else if (QByteArray::fromStdString(line).toUpper() == "SPEAK") {
            m_inText = true;
            reply = "230 OK RECEIVING DATA\r\n";
        } else if (line.rfind("GET OUTPUT_MODULE", 0) == 0) {
            reply = "251-espeak-ng\r\n251 OK GET RETURNED\r\n";
        } else {
            reply = "200 OK\r\n";
        }
        if (!reply.empty() && ::write(client, reply.data(), reply.size()) < 0)
            return;
    }
}

} // namespace tv::test
