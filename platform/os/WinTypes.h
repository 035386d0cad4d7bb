#pragma once
// Plain value types that stored records and settings keep in their Windows layout.

#include <cstdint>

// Broken-down time: 16 bytes, every field 16-bit. A zeroed value means "no time".
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

class QDateTime;

// The local time now, to the millisecond.
SYSTEMTIME LocalTimeNow();
// A point in time as local time; an invalid one is the zero time.
SYSTEMTIME LocalSystemTime(const QDateTime& time);

// A colour as 0x00BBGGRR.
using COLORREF = uint32_t;

constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }
