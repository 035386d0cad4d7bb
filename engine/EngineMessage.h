#pragma once
// The engine's warning message boxes ("Tavrel Data Center", warning icon). The user-interface side
// installs the handler that shows them; without one the text is dropped.

#include <functional>
#include <string>

using EngineMessageHandler = std::function<void(const std::string& cp932Text)>;

// Installs the handler; returns the previous one.
EngineMessageHandler SetEngineMessageHandler(EngineMessageHandler handler);
void ShowEngineWarning(const std::string& cp932Text);
