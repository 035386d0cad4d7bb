/*
 * Makes the compose tool the mailto handler in two steps: a desktop entry is written to the user's
 * applications folder, then xdg-mime is told to use it. The free functions run xdg-mime through
 * runXdgMime and block until it ends or times out. DefaultMailerWatch asks the same query without
 * blocking, one process at a time, and answers from its last result.
 */
#include "main/DefaultMailer.h"

#include "platform/os/Paths.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tv::main {

namespace fs = std::filesystem;

namespace {

constexpr int kToolTimeoutMs = 10000;
constexpr char kMailtoType[] = "x-scheme-handler/mailto";

fs::path applicationsFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        return fs::path(dataHome) / "applications";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "") / ".local" / "share" / "applications";
}

// Runs xdg-mime with the arguments; its standard output, or nothing when it failed.
bool runXdgMime(const QStringList& arguments, std::string* output)
{
    QProcess tool;
    tool.start("xdg-mime", arguments);
    // Start and finish have separate limits of 10 seconds. After a kill the process is waited for
    // again, so that the QProcess is not destroyed while its program still runs.
    if (!tool.waitForStarted(kToolTimeoutMs) || !tool.waitForFinished(kToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished(kToolTimeoutMs);
        return false;
    }
    // The output is filled in even when the exit code is not 0, so callers must look at the result
    // first.
    if (output)
        *output = tool.readAllStandardOutput().trimmed().toStdString();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace

std::string composeDesktopEntry(const fs::path& program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=TavRel メール作成\n"
           "Exec=" +
           tv::os::desktopExecArg(program.string()) +
           " /MAILTO:%u\n"
           "MimeType=x-scheme-handler/mailto;\n"
           "NoDisplay=true\n"
           "Terminal=false\n";
}

bool installComposeDesktopEntry(const fs::path& program)
{
    const std::string text = composeDesktopEntry(program);
    const fs::path file = applicationsFolder() / kComposeDesktopFile;
    std::ifstream in(file, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == text)
        return true;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffered text, so a full disk also shows in the stream's
    // state.
    out.close();
    return bool(out);
}

std::string currentMailtoHandler()
{
    std::string handler;
    return runXdgMime({"query", "default", kMailtoType}, &handler) ? handler : std::string();
}

// An unknown handler is an empty string, which differs too, so the command stays enabled then.
bool defaultMailerCommandEnabled() { return currentMailtoHandler() != kComposeDesktopFile; }

bool setDefaultMailer(const fs::path& program)
{
    return installComposeDesktopEntry(program) && runXdgMime({"default", kComposeDesktopFile, kMailtoType}, nullptr);
}

bool DefaultMailerWatch::offered()
{
    const auto now = std::chrono::steady_clock::now();
    // A zero m_asked means never asked or invalidated. If invalidate() comes while a query runs,
    // that query still delivers its answer, and the next call after it asks again.
    if (!m_query && (m_asked == std::chrono::steady_clock::time_point() || now - m_asked > std::chrono::seconds(5))) {
        m_asked = now;
        m_query = new QProcess(this);
        connect(m_query, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            // A failed query leaves the previous answer in place.
            if (status == QProcess::NormalExit && code == 0)
                m_offered = m_query->readAllStandardOutput().trimmed().toStdString() != kComposeDesktopFile;
            // The process is the sender of this signal, so it may only be deleted once control is
            // back in the event loop.
            m_query->deleteLater();
            m_query = nullptr;
        });
        connect(m_query, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A process that failed to start emits no finished signal, so it is released here.
            // After a crash finished does follow and cleans up.
            if (error == QProcess::FailedToStart) {
                m_query->deleteLater();
                m_query = nullptr;
            }
        });
        m_query->start("xdg-mime", {"query", "default", kMailtoType});
    }
    return m_offered;
}

} // namespace tv::main
