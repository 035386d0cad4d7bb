/*
 * Runs the dial-up scripts and judges the result by the network interfaces the system lists, not
 * by the script's exit code alone. dialDefault checks isAvailable, runs pon, then polls
 * activeConnectionCount until an interface is up, the caller cancels or time runs out; the last
 * two end in hangUp. The functions share one Paths object, so setPaths must come before the calls
 * it is meant to affect.
 */
#include "platform/ras/Ras.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace tv::ras {

namespace fs = std::filesystem;

namespace {

Paths& paths()
{
    static Paths p;
    return p;
}

constexpr unsigned kIffUp = 0x1;

// Runs a program to its end while the thread keeps handling events; its exit code, -1 when it could
// not run or was stopped.
int run(const std::string& program, int timeoutMs)
{
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(5000))
        return -1;
    const QDeadlineTimer deadline(timeoutMs);
    // Waiting in slices of 50 ms lets the thread's events be handled between them.
    while (!process.waitForFinished(50)) {
        QCoreApplication::processEvents();
        if (deadline.hasExpired()) {
            process.kill();
            process.waitForFinished(1000);
            return -1;
        }
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

void setPaths(const Paths& p) { paths() = p; }

bool isAvailable()
{
    const Paths& p = paths();
    return ::access(p.pppd.c_str(), X_OK) == 0 && ::access(p.pon.c_str(), X_OK) == 0 &&
           ::access(p.poff.c_str(), X_OK) == 0;
}

int activeConnectionCount()
{
    int count = 0;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty range and so a count of
    // 0.
    for (const auto& entry : fs::directory_iterator(paths().sysClassNet, ec)) {
        if (!entry.path().filename().string().starts_with("ppp"))
            continue;
        std::ifstream in(entry.path() / "flags");
        unsigned flags = 0;
        // The file holds hexadecimal text: 0x1003 has bit 0x1 set and counts, 0x1002 does not.
        if (in >> std::hex >> flags && (flags & kIffUp))
            ++count;
    }
    return count;
}

int dialDefault(int timeoutMs, const std::function<bool()>& cancelled)
{
    if (!isAvailable())
        return kNoConnection;
    if (run(paths().pon, timeoutMs) != 0)
        return kFailed;
    // This wait gets a timeoutMs of its own after the one given to pon, so a call with 60000 can
    // take about two minutes.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (activeConnectionCount() > 0)
            return kDialled;
        if (cancelled && cancelled()) {
            hangUp();
            return kCancelled;
        }
        if (deadline.hasExpired()) {
            hangUp();
            return kFailed;
        }
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
}

bool hangUp() { return isAvailable() && run(paths().poff, 30000) == 0; }

} // namespace tv::ras
