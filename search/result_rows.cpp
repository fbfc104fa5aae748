// SPDX-License-Identifier: MIT
#include "search/result_rows.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

std::string_view TitleCell(std::string_view title)
{
    return title.substr(0, title.find('\n'));
}

std::string DurationCell(std::string_view lengthSeconds, const std::string& unit)
{
    std::string cell(lengthSeconds);
    cell += ' ';
    return cell + unit;
}

CivilDate UploadDate(std::string_view uploadTime)
{
    const long long seconds = std::strtoll(std::string(uploadTime).c_str(), nullptr, 10);
    if (seconds < 0) {
        return {};
    }
    // Days to the proleptic Gregorian calendar (H. Hinnant's civil_from_days), as gmtime does
    // it but without its lock, so that sorting many rows stays cheap.
    const long long z = seconds / 86400 + 719468;
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // gmtime gives up where the year no longer fits its field.
    if (year - 1900 > INT_MAX) {
        return {};
    }
    return {year, month, day};
}

std::string DateCell(std::string_view uploadTime)
{
    const CivilDate date = UploadDate(uploadTime);
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04lld", date.month, date.day, date.year);
    return text;
}

std::uint32_t DateSortKey(std::string_view uploadTime)
{
    // DateCell's text always has eight digits in its key: the year's last four, then month
    // and day of two each, so comparing the number compares the text.
    const CivilDate date = UploadDate(uploadTime);
    return static_cast<std::uint32_t>((date.year % 10000) * 10000LL + date.month * 100LL +
                                      date.day);
}

std::string GermanDateCell(std::string_view uploadTime)
{
    const CivilDate date = UploadDate(uploadTime);
    char text[48];
    std::snprintf(text, sizeof text, "%02d.%02d.%04lld", date.day, date.month, date.year);
    return text;
}

std::string GermanDecimal(std::string_view text)
{
    const std::size_t point = text.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    std::string_view whole = text.substr(0, point);
    if (!whole.empty() && whole.front() == '-') {
        whole.remove_prefix(1);
    }
    if (point == std::string_view::npos || !digits(whole) || !digits(text.substr(point + 1))) {
        return std::string(text);
    }
    std::string out(text);
    out[point] = ',';
    return out;
}
