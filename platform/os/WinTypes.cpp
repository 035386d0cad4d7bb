/*
 * Fills SYSTEMTIME records with local time, from the system clock or from a Qt time.
 */
#include "platform/os/WinTypes.h"

#include <QDateTime>

#include <ctime>
#include <sys/time.h>

SYSTEMTIME LocalTimeNow()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1; 123456
    // microseconds become 123 milliseconds.
    return SYSTEMTIME{uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1),  uint16_t(local.tm_wday),
                      uint16_t(local.tm_mday),        uint16_t(local.tm_hour),     uint16_t(local.tm_min),
                      uint16_t(local.tm_sec),         uint16_t(now.tv_usec / 1000)};
}

SYSTEMTIME LocalSystemTime(const QDateTime& time)
{
    if (!time.isValid())
        return SYSTEMTIME{};
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Qt numbers Monday 1 to Sunday 7; the modulo makes Sunday 0, as in tm_wday.
    return SYSTEMTIME{uint16_t(d.year()), uint16_t(d.month()),  uint16_t(d.dayOfWeek() % 7), uint16_t(d.day()),
                      uint16_t(t.hour()), uint16_t(t.minute()), uint16_t(t.second()),        uint16_t(t.msec())};
}
