#pragma once
// Window class names of the process. A name is registered once: registering it again fails until it
// is unregistered, in whichever module of the process registered it. User-interface thread only.

#include <string_view>

namespace tv::ui {

// False when the name is already registered.
bool registerWindowClass(std::string_view name);
void unregisterWindowClass(std::string_view name);

} // namespace tv::ui
