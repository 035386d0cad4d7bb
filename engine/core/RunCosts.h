#pragma once
// Where the time of the last receive run went, for the receive benchmark: seconds per phase.

namespace tv {

struct ReceiveCosts {
    double listing = 0;   // login and the headers of every mail (network and header parsing)
    double fetch = 0;     // whole mails: RETR, parsing, attachment files
    double duplicate = 0; // the duplicate test
    double store = 0;     // storing, with the syncs of the data file and the database
    double blockSync = 0; // of store: syncing the data file's new blocks
    int fetched = 0;
};

// The running run's costs; a run resets them when it starts.
ReceiveCosts& receiveCosts();

} // namespace tv
