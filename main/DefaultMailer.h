#pragma once
// Making the compose tool the user's handler of "mailto:" links: a desktop entry for the tool with
// MimeType=x-scheme-handler/mailto; and xdg-mime's default for that type. No message is shown.

#include <QObject>

#include <chrono>
#include <filesystem>
#include <string>

class QProcess;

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

// Whether the command is offered, asked of xdg-mime in the background so the window never waits:
// offered() answers from the last answer (true before the first) and asks again when that is older
// than a few seconds.
class DefaultMailerWatch : public QObject {
public:
    explicit DefaultMailerWatch(QObject* parent) : QObject(parent) {}
    bool offered();
    // Forgets the last answer (after the command ran).
    void invalidate() { m_asked = {}; }

private:
    QProcess* m_query = nullptr;
    bool m_offered = true;
    std::chrono::steady_clock::time_point m_asked;
};

} // namespace tv::main
