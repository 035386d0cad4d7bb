#pragma once
// Date and time texts the body inserts, in fixed Japanese formats whatever the desktop's locale
// (code page 932).

#include <QDate>
#include <QTime>

#include <optional>
#include <string>

namespace tv {

// An era: its name and base year (the era year is the year minus the base).
struct Era {
    std::string Name; // code page 932
    int BaseYear = 0;
};

// The era of a date: 令和 (base 2018) from 2019-05-01, 平成 (base 1988) before.
Era eraOf(const QDate& date);

// "2024年12月7日".
std::string westernDateText(const QDate& date);
// "令和6年12月7日". A key the user set (name or base year) is used; a key not set follows the date.
// A year not above the base gives an era year of 0 or below, written with its sign.
std::string eraDateText(const QDate& date, const std::optional<std::string>& name, const std::optional<int>& baseYear);
// "午後 3時5分9秒".
std::string time12Text(const QTime& time);
// "15時5分9秒".
std::string time24Text(const QTime& time);

// The era keys "NengoName" and "NengoYear" of section "Option" of the settings file; a missing key
// (or a year that is not a number) stays empty.
void readEraSettings(const std::string& iniFile, std::optional<std::string>& name, std::optional<int>& baseYear);

} // namespace tv
