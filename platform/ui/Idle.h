#pragma once
// The idle pass: once the events waiting have been handled, the application's idle handler runs with
// a count that starts at 0 after user input, a posted message, a focus change or an activation, and
// grows by one per pass while the handler returns true; after it returns false it runs again only
// after the next such event. No pass runs while a modal dialog is open.

#include <functional>

namespace tv::ui {

using IdleHandler = std::function<bool(long count)>;

// Replaces the application's idle handler (the default is DefaultOnIdle); an active module's idle
// export is called from here.
void SetIdleHandler(IdleHandler handler);

// Pass 0 updates the command state of every top-level frame; asks for no further pass.
bool DefaultOnIdle(long count);

// Starts the idle passes (InstallMessageLayer does it).
void InstallIdleDriver();

} // namespace tv::ui
