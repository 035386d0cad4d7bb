#pragma once
// The test plug-in module's record, shared with the tests that load it (exported as TestPmxRecord).

#include <cstdint>
#include <string>
#include <vector>

struct TestPmxState {
    // What the module's controls got, in order: "cmd:<id>:accel|menu", "pmx:<message hex>",
    // "notify:<code>:<value>" (from a nested control), "ctor", "dtor".
    std::vector<std::string> log;
    unsigned resourceId = 6001;       // 0: frame mode cannot open
    bool failClient = false;          // the client views cannot be made
    bool splitClient = false;         // the list in row 0 of a splitter, an edit field in row 1
    bool editClient = false;          // an edit view holding "abc" instead of the list
    int alive = 0;                    // control objects that exist
    std::vector<unsigned> indicators; // status bar panes of the next frame (0: the message pane)
    // The compose protocol as a compose host uses it: the mode of WM_PMX_COMPOSEMODE, the account
    // block of WM_PMX_COMPOSESESSION, the seven strings of WM_PMX_COMPOSEDATA and the content of the
    // body file it named, read while the message was handled.
    int composeMode = 0;
    std::intptr_t composeAccount[2] = {-1, -1};
    std::vector<std::string> composeRequest;
    std::string composeBodyFile;
};

using PFN_TestPmxRecord = TestPmxState* (*)();

// Resources of the test control.
inline constexpr unsigned kTestCmd = 40001; // Ctrl+T
inline constexpr unsigned kTestRows = 3;
