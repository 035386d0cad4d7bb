#pragma once
// The engine's warning message boxes ("Tavrel Data Center", warning icon). The user-interface side
// installs the handler that shows them; without one the text is dropped.

#include <functional>
#include <string>

using EngineMessageHandler = std::function<void(const std::string& cp932Text)>;

// Installs the handler; returns the previous one.
EngineMessageHandler SetEngineMessageHandler(EngineMessageHandler handler);
void ShowEngineWarning(const std::string& cp932Text);

// Notices the engine speaks even when notifications are off, waiting after them. The user-interface
// side installs the handler that speaks them; without one the text is dropped.
using EngineSpeechHandler = std::function<void(const std::string& cp932Text)>;
EngineSpeechHandler SetEngineSpeechHandler(EngineSpeechHandler handler);
void SpeakEngineNotice(const std::string& cp932Text);
