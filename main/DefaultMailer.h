#pragma once
// Making the compose tool the user's handler of "mailto:" links: a desktop entry for the tool with
// MimeType=x-scheme-handler/mailto; and xdg-mime's default for that type. No message is shown.

#include <filesystem>
#include <string>

namespace tv::main {

// The desktop entry's file name.
inline constexpr char kComposeDesktopFile[] = "tavrel-tvmailwt.desktop";

// The entry's text for the compose tool at program: Exec passes "/MAILTO:" with the link.
std::string composeDesktopEntry(const std::filesystem::path& program);
// Writes the entry into $XDG_DATA_HOME/applications unless it is there with the same text.
bool installComposeDesktopEntry(const std::filesystem::path& program);
// The current default handler of mailto links (a desktop file name); empty when unknown.
std::string currentMailtoHandler();
// True while the handler is another program (the command is then offered).
bool defaultMailerCommandEnabled();
// Installs the entry and makes it the default handler; true when xdg-mime succeeded.
bool setDefaultMailer(const std::filesystem::path& program);

} // namespace tv::main
