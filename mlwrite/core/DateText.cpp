/*
 * Formats dates and times in Japanese and reads the user's own era name and base year. The
 * optionals filled by readEraSettings go to eraDateText, where each empty one falls back to the
 * era of the date, so either can be set alone. An invalid date or time gives an empty text.
 */
#include "mlwrite/core/DateText.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/QtText.h"
#include "shared/IniProfile.h"

#include <QLocale>

#include <cstdlib>

namespace tv {

namespace {

const QLocale& japanese()
{
    static const QLocale locale(QLocale::Japanese, QLocale::Japan);
    return locale;
}

} // namespace

Era eraOf(const QDate& date)
{
    // 2019-04-30 is year 2019 - 1988 = 31 of the older era, the next day year 2019 - 2018 = 1 of
    // the new one.
    if (date >= QDate(2019, 5, 1))
        return {cp::sj("令和"), 2018};
    return {cp::sj("平成"), 1988};
}

std::string westernDateText(const QDate& date)
{
    return date.isValid() ? tv::ui::fromQt(japanese().toString(date, QStringLiteral("yyyy'年'M'月'd'日'")))
                          : std::string();
}

std::string eraDateText(const QDate& date, const std::optional<std::string>& name, const std::optional<int>& baseYear)
{
    if (!date.isValid())
        return {};
    const Era era = eraOf(date);
    // Starts at the 年 sign because the era year is computed separately: for 2024-12-07, 2024 -
    // 2018 = 6 goes before "年12月7日".
    const std::string rest = tv::ui::fromQt(japanese().toString(date, QStringLiteral("'年'M'月'd'日'")));
    return name.value_or(era.Name) + std::to_string(date.year() - baseYear.value_or(era.BaseYear)) + rest;
}

std::string time12Text(const QTime& time)
{
    return time.isValid() ? tv::ui::fromQt(japanese().toString(time, QStringLiteral("AP h'時'm'分's'秒'")))
                          : std::string();
}

std::string time24Text(const QTime& time)
{
    return time.isValid() ? tv::ui::fromQt(japanese().toString(time, QStringLiteral("H'時'm'分's'秒'")))
                          : std::string();
}

void readEraSettings(const std::string& iniFile, std::optional<std::string>& name, std::optional<int>& baseYear)
{
    // Cleared first, so a file that cannot be opened leaves no values from an earlier read.
    name.reset();
    baseYear.reset();
    CIniProfile ini;
    if (!ini.Open(iniFile.c_str(), 0) || !ini.SetSection("Option", "r"))
        return;
    if (const char* v = ini.FindValue("NengoName"); v && *v)
        name = std::string(v);
    if (const char* v = ini.FindValue("NengoYear"); v && *v) {
        char* end = nullptr;
        const long year = std::strtol(v, &end, 10);
        // The whole value must be a number: "2018x" is ignored. The range also drops what strtol
        // clamps on overflow and keeps the cast and the later subtraction within int.
        if (end && *end == '\0' && year > -10000 && year < 10000)
            baseYear = int(year);
    }
}

} // namespace tv
