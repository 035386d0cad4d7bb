/*
 * Reads the real-time clock once and repacks its local calendar fields as a SYSTEMTIME.
 */
#include "main/MailCommon.h"

#include <ctime>

namespace tv::main {

SYSTEMTIME localNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    SYSTEMTIME t{};
    // tm counts years from 1900 and months from 0, so 103 and 3 become 2003 and 4.
    t.wYear = uint16_t(local.tm_year + 1900);
    t.wMonth = uint16_t(local.tm_mon + 1);
    t.wDayOfWeek = uint16_t(local.tm_wday);
    t.wDay = uint16_t(local.tm_mday);
    t.wHour = uint16_t(local.tm_hour);
    t.wMinute = uint16_t(local.tm_min);
    t.wSecond = uint16_t(local.tm_sec);
    t.wMilliseconds = uint16_t(now.tv_nsec / 1000000);
    return t;
}

} // namespace tv::main
