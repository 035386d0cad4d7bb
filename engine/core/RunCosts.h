#pragma once
// Where the time of the last receive or send run went, for the benchmarks: seconds per phase.

#include <chrono>

namespace tv {

struct ReceiveCosts {
    double listing = 0;   // login and the headers of every mail (network and header parsing)
    double fetch = 0;     // whole mails: RETR, parsing, attachment files
    double duplicate = 0; // the duplicate test
    double store = 0;     // storing, with the syncs of the data file and the database
    double blockSync = 0; // of store: syncing the new blocks and attachment lists
    double cleanup = 0;   // deleting the stored mails on the server and ending the session
    int fetched = 0;
};

struct SendCosts {
    double read = 0;     // queued mails read from the store
    double transfer = 0; // attachments written out, composing and sending over SMTP
    double move = 0;     // moving sent mails to the sent box (a synced commit each)
};

// The running run's costs; a run resets them when it starts.
ReceiveCosts& receiveCosts();
SendCosts& sendCosts();

// Adds the time from its making to its end to a phase.
class PhaseTimer {
public:
    explicit PhaseTimer(double& phase) : m_phase(phase), m_start(std::chrono::steady_clock::now()) {}
    ~PhaseTimer() { m_phase += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    double& m_phase;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace tv
