// SPDX-License-Identifier: MIT
#include "search/result_rows.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string DurationCell(const std::string& lengthSeconds, const std::string& unit)
{
    return lengthSeconds + " " + unit;
}

std::string DateCell(const std::string& uploadTime)
{
    const long long seconds = std::strtoll(uploadTime.c_str(), nullptr, 10);
    int month = 0;
    int day = 0;
    long long year = 0;
    std::tm date{};
    const std::time_t when = static_cast<std::time_t>(seconds);
    if (seconds >= 0 && gmtime_r(&when, &date) != nullptr) {
        month = date.tm_mon + 1;
        day = date.tm_mday;
        year = static_cast<long long>(date.tm_year) + 1900;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04lld", month, day, year);
    return text;
}
