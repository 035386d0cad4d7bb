#pragma once
// Dial-up connections through pppd: counting the active ones, dialling the default connection with
// pon and hanging up with poff. Without pppd, dial-up reads as unavailable.

#include <functional>
#include <string>

namespace tv::ras {

// Where the layer looks; tests point it at their own folder and scripts.
struct Paths {
    std::string sysClassNet = "/sys/class/net";
    std::string pppd = "/usr/sbin/pppd";
    std::string pon = "/usr/bin/pon";
    std::string poff = "/usr/bin/poff";
};
void setPaths(const Paths& paths);

// True when pppd and its pon and poff scripts are installed.
bool isAvailable();

// The number of ppp interfaces that are up.
int activeConnectionCount();

enum : int {
    kDialled = 1,       // a ppp interface came up
    kCancelled = 99,    // the caller cancelled while waiting
    kNoConnection = -2, // dial-up is not available
    kFailed = 0         // pon failed or no interface came up in time
};

// Starts the default connection (pon) and waits, handling the thread's events, until a ppp
// interface is up, cancelled() returns true (the attempt is stopped with poff) or timeoutMs passed.
int dialDefault(int timeoutMs, const std::function<bool()>& cancelled = {});

// Hangs up (poff); true when poff succeeded.
bool hangUp();

} // namespace tv::ras
