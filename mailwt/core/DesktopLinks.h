#pragma once
// The compose tool's place on the desktop: the user's default program for mailto links and mail text
// files.

#include <string>
#include <vector>

namespace tv::mailwt {

// The desktop entry of the tool and the types it opens.
inline constexpr const char* kDesktopEntry = "tvmailwt.desktop";
const std::vector<std::string>& associatedTypes();

// Makes the tool the user's default for each associated type that has no other default (none, or the
// tool already): `xdg-mime default` with an argument vector, never through a shell. Returns the types
// it wrote; nothing when xdg-mime is missing or fails.
std::vector<std::string> registerAssociations();

// The default desktop entry for a type as xdg-mime reports it; empty when none or no xdg-mime.
std::string defaultDesktopEntry(const std::string& type);

} // namespace tv::mailwt
