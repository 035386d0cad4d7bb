#pragma once
// The compose tool's place on the desktop: the user's default program for mailto links and mail text
// files, and the "mail saved" notice to a running main program.

#include <filesystem>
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

// Sends "mailsaved <kind>" (1 queued, 2 sent, 3 draft) to the main program's local socket in the
// user's runtime folder (or in folder, when given). False when no main program listens or it did not
// take the line; nothing waits longer than timeoutMs for each step.
bool sendMailSaved(int kind, const std::filesystem::path& folder = {}, int timeoutMs = 2000);

} // namespace tv::mailwt
