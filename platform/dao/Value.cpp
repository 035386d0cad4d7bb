/*
 * Implements the DAO exceptions, the tagged Value and the conversion between calendar parts and
 * OLE dates. A Value keeps a type tag beside its payload: booleans, whole numbers and bookmarks in
 * m_int, floating-point numbers and dates in m_real, text in m_text. The accessors convert nothing
 * and throw when the tag is not theirs. Dates pass through a day count from 1970-01-01 that is
 * shifted by kOleEpoch, with the time of day as the fraction.
 */
#include "platform/dao/Dao.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tv::dao {

// ---- Exceptions -------------------------------------------------------------------------------------

CDaoException::CDaoException(long errorCode, std::string description) : m_pErrorInfo(&m_errorInfo), m_scode(errorCode)
{
    m_errorInfo.m_lErrorCode = errorCode;
    m_errorInfo.m_strSource = "DAO";
    m_errorInfo.m_strDescription = std::move(description);
}

// Exceptions here are thrown as pointers made with new, so the catcher ends them through this call
// and must not touch the object afterwards.
void CDaoException::Delete() { delete this; }

CMemoryException* CMemoryException::instance()
{
    static CMemoryException e;
    return &e;
}

// ---- Value ------------------------------------------------------------------------------------------

namespace {

[[noreturn]] void wrongType() { throw new CDaoException(kTypeConversion, "Data type conversion error."); }

} // namespace

// Null is not Empty: operator== compares the tags first, so the two are unequal.
Value Value::makeNull()
{
    Value v;
    v.m_type = Null;
    return v;
}

// True is stored as -1, and asBool accepts any non-zero value.
Value::Value(bool yes) : m_type(Boolean), m_int(yes ? -1 : 0) {}
Value::Value(std::uint8_t b) : m_type(Byte), m_int(b) {}
Value::Value(std::int16_t i) : m_type(Integer), m_int(i) {}
Value::Value(std::int32_t l) : m_type(Long), m_int(l) {}
Value::Value(float f) : m_type(Single), m_real(f) {}
Value::Value(double d) : m_type(Double), m_real(d) {}
Value::Value(std::string_view cp932) : m_type(Text), m_text(cp932) {}
// A null pointer becomes empty text, not a Null value.
Value::Value(const char* cp932) : m_type(Text), m_text(cp932 ? cp932 : "") {}

// A plain double already makes a Double, so a date needs this named maker; the payload is the same
// and the tag tells them apart.
Value Value::date(double oleDate)
{
    Value v;
    v.m_type = Date;
    v.m_real = oleDate;
    return v;
}

Value Value::bookmark(std::int64_t key)
{
    Value v;
    v.m_type = Bookmark;
    v.m_int = key;
    return v;
}

bool Value::asBool() const
{
    if (m_type != Boolean)
        wrongType();
    return m_int != 0;
}

std::uint8_t Value::asByte() const
{
    if (m_type != Byte)
        wrongType();
    return static_cast<std::uint8_t>(m_int);
}

std::int16_t Value::asInteger() const
{
    if (m_type != Integer)
        wrongType();
    return static_cast<std::int16_t>(m_int);
}

std::int32_t Value::asLong() const
{
    if (m_type != Long)
        wrongType();
    return static_cast<std::int32_t>(m_int);
}

float Value::asSingle() const
{
    if (m_type != Single)
        wrongType();
    return static_cast<float>(m_real);
}

double Value::asDouble() const
{
    if (m_type != Double)
        wrongType();
    return m_real;
}

double Value::asDate() const
{
    if (m_type != Date)
        wrongType();
    return m_real;
}

const std::string& Value::asText() const
{
    if (m_type != Text)
        wrongType();
    return m_text;
}

std::int64_t Value::asBookmark() const
{
    if (m_type != Bookmark)
        wrongType();
    return m_int;
}

bool Value::operator==(const Value& other) const
{
    // No numeric conversion takes place: an Integer 1 and a Long 1 are unequal.
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Empty:
    case Null:
        return true;
    case Single:
    case Double:
    case Date:
        return m_real == other.m_real;
    case Text:
        return m_text == other.m_text;
    default:
        return m_int == other.m_int;
    }
}

// ---- Dates ------------------------------------------------------------------------------------------

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // The year is counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // December is month 9 in this count: (153 * 9 + 2) / 5 = 275 days precede it, so the 30th is
    // day 304, counted from 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of daysFromCivil over the same March-based years and 400-year eras of 146097 days.
void civilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// Day 0 of OLE dates: -25569, counted from 1970-01-01.
const long long kOleEpoch = daysFromCivil(1899, 12, 30);

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

} // namespace

bool toOleDate(const DateParts& p, double& oleDate)
{
    // The month is tested before daysInMonth uses it as an array index, so the order matters. On
    // failure oleDate is left as it was.
    if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > daysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
        p.second < 0 || p.second > 59)
        return false;
    const long long days =
        daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kOleEpoch;
    const double time = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
    // The fraction counts forward from midnight even when the day is negative, so it is subtracted
    // there: 1899-12-29 06:00 is -1.25, not -0.75.
    oleDate = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    return true;
}

bool fromOleDate(double oleDate, DateParts& p)
{
    if (!std::isfinite(oleDate) || oleDate < -657435.0 || oleDate >= 2958466.0)
        return false;
    long long whole = static_cast<long long>(std::trunc(oleDate));
    long long secs = std::llround(std::fabs(oleDate - static_cast<double>(whole)) * 86400.0);
    // Rounding can reach a full day: 1.999999 gives 86400 seconds and becomes day 2 at 00:00.
    // Adding one day is right for negative dates too, because their fraction also runs forward.
    if (secs >= 86400) {
        secs -= 86400;
        whole += 1;
    }
    civilFromDays(whole + kOleEpoch, p.year, p.month, p.day);
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    // Catches a value that the rounding carried into year 10000; p has been overwritten by then,
    // even when the result is false.
    return p.year >= 100 && p.year <= 9999;
}

double nowOleDate()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    double d = 0;
    // A leap second (60) would be refused by toOleDate and leave d at 0, hence the limit of 59.
    toOleDate({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59)}, d);
    return d;
}

} // namespace tv::dao
