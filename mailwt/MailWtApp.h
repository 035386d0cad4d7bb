#pragma once
// The compose tool's run: registration, command line, the compose module's control as a top-level
// window with the request handed over, and the message loop until that window closes.

#include "mailwt/core/ToolRequest.h"

#include <functional>
#include <string>
#include <vector>

class CPmxFrame;
class QWidget;

class CServicePmxWinApp {
public:
    // Loads the compose module; the default loads TvMlWrit from the product folder.
    using ModuleLoader = std::function<void*()>;
    explicit CServicePmxWinApp(ModuleLoader loader = {});
    ~CServicePmxWinApp();
    CServicePmxWinApp(const CServicePmxWinApp&) = delete;
    CServicePmxWinApp& operator=(const CServicePmxWinApp&) = delete;

    // The whole run for the arguments after the program name: 0 when the compose window ran (or
    // only the registration was asked for), 1 when it could not be opened (the user was told).
    int InitInstance(const std::vector<std::string>& args);

    // Opens the compose control, sends the mode, the account and the request, removes the plan's
    // temporary file and runs until the control has closed. False when it could not be opened.
    bool RunComposeWindow(tv::mailwt::ComposePlan& plan);

    // Called right after the hand-over with the control and its owner window (for tests).
    std::function<void(CPmxFrame* control, QWidget* owner)> onHandedOver;

private:
    ModuleLoader m_loader;
};
