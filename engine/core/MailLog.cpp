/*
 * Collects log entries in memory and appends them to a log file in one go at the end of a run.
 * Start creates the text buffer, AddMail adds an entry to it, WriteFile appends it to the file and
 * Drop discards it. AddMail and WriteFile return 0 without a buffer, so Start has to come first.
 */
#include "engine/core/MailLog.h"

#include "engine/core/MailData.h"
#include "engine/core/StoreFiles.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <unistd.h>

int CMailLog::Start()
{
    // A repeated Start keeps the entries collected so far.
    if (!m_file)
        m_file = std::make_unique<std::string>();
    return 1;
}

int CMailLog::Drop()
{
    m_file.reset();
    return 1;
}

void CMailLog::FormatDate(const SYSTEMTIME& t, std::string& out)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The zone offset of the local time zone now; its bias is minutes west of UTC.
    long bias = -540;
    time_t now = std::time(nullptr);
    struct tm local {};
    // If the local time can't be worked out, the offset stays at +0900.
    if (localtime_r(&now, &local))
        bias = -local.tm_gmtoff / 60;
    char sign = bias < 0 ? '+' : '-';
    long magnitude = bias < 0 ? -bias : bias;
    char text[80];
    // Bias -540 gives '+' and 540 / 60 * 100 + 0 = 900, printed as +0900; bias 210 gives -0330. A
    // weekday or month out of range prints as empty text instead of indexing past its table.
    std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%04ld", t.wDayOfWeek < 7 ? days[t.wDayOfWeek] : "",
                  t.wDay, t.wMonth >= 1 && t.wMonth <= 12 ? months[t.wMonth - 1] : "", t.wYear, t.wHour, t.wMinute,
                  t.wSecond, sign, magnitude / 60 * 100 + magnitude % 60);
    out = text;
}

int CMailLog::AddMail(const CMailData& mail)
{
    if (!m_file)
        return 0;
    try {
        // Built apart and appended in one step, so running out of memory leaves no partial entry
        // in the log.
        std::string entry;
        auto line = [&](const char* label, const std::string& text, bool always) {
            if (!always && text.empty())
                return;
            std::string padded = label;
            padded.resize(10, ' ');
            entry += padded + text + "\r\n";
        };
        line("From:", mail.From, true);
        line("To:", mail.To, false);
        line("Cc:", mail.Cc, false);
        line("Bcc:", mail.Bcc, false);
        line("ReplyTo:", mail.ReplyTo, false);
        line("Subject:", mail.Subject, true);
        std::string date;
        FormatDate(mail.Record.ServerRecvTime, date);
        line("Date:", date, true);
        entry += "\r\n";
        entry += mail.Body;
        entry += "\r\n";
        *m_file += entry;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CMailLog::WriteFile(const std::string& folder, bool receive)
{
    if (!m_file || m_file->empty())
        return 0;
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += tv::cp::sj(receive ? "受信.log" : "送信.log");
    int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    bool ok = tv::os::writeAll(fd, m_file->data(), m_file->size());
    // Emptied after a complete write so that a later call doesn't append the same entries twice; a
    // failed write keeps them.
    if (ok)
        m_file->clear();
    ok = ::fdatasync(fd) == 0 && ok;
    ::close(fd);
    return ok ? 1 : 0;
}
