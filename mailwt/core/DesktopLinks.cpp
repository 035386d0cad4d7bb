/*
 * Reads and sets the user's default programs by running xdg-mime as a child process.
 * registerAssociations goes through the types of associatedTypes, queries the default of each and
 * writes the tool's entry only where no other program holds it. It and defaultDesktopEntry rely on
 * xdgMime, which blocks the caller until the child ends or the time limit passes.
 */
#include "mailwt/core/DesktopLinks.h"

#include <QProcess>
#include <QStandardPaths>

#include <optional>

namespace tv::mailwt {

namespace {

constexpr int kXdgTimeoutMs = 5000;

// Runs xdg-mime with the arguments; its standard output, nullopt when it cannot run or fails.
std::optional<QByteArray> xdgMime(const QStringList& args)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    // False after a timeout, but also when the program could not be started. The wait after kill
    // lets the child end before the QProcess object is destroyed.
    if (!process.waitForFinished(kXdgTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace

const std::vector<std::string>& associatedTypes()
{
    static const std::vector<std::string> types{"application/x-txm", "x-scheme-handler/mailto"};
    return types;
}

std::string defaultDesktopEntry(const std::string& type)
{
    const auto out = xdgMime({QStringLiteral("query"), QStringLiteral("default"), QString::fromStdString(type)});
    return out ? out->trimmed().toStdString() : std::string();
}

std::vector<std::string> registerAssociations()
{
    std::vector<std::string> written;
    for (const std::string& type : associatedTypes()) {
        const auto current =
            xdgMime({QStringLiteral("query"), QStringLiteral("default"), QString::fromStdString(type)});
        // A failed query is not the same as an empty answer: the default is then unknown, and
        // writing could replace a program the user chose.
        if (!current)
            continue;
        const QByteArray entry = current->trimmed();
        if (!entry.isEmpty() && entry != kDesktopEntry)
            continue; // the user's choice stays
        if (xdgMime({QStringLiteral("default"), QString::fromLatin1(kDesktopEntry), QString::fromStdString(type)}))
            written.push_back(type);
    }
    return written;
}

} // namespace tv::mailwt
