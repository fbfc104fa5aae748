// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The Title cell: the title up to its first line feed. The list shows, and sorts by, that
/// first line only.
std::string_view TitleCell(std::string_view title);

/// "215 seconds": the length as received, a blank, and the unit in the interface language.
std::string DurationCell(std::string_view lengthSeconds, const std::string& unit);

/// The upload time (seconds since 1970-01-01 UTC, read by the C rules for an integer: leading
/// white space, a sign, digits up to the first other character, none giving 0) as the UTC date
/// "MM/DD/YYYY". Read as a 64-bit count, so dates after January 2038 come out right; a
/// negative count, which the calendar refuses, gives "00/00/0000".
std::string DateCell(std::string_view uploadTime);

/// The calendar date of an upload time as DateCell reads it; all zero where DateCell shows
/// "00/00/0000".
struct CivilDate {
    long long year = 0;
    int month = 0;
    int day = 0;
};
CivilDate UploadDate(std::string_view uploadTime);

/// The date sort key of DateCell's text (its last four characters, the month, the day) as a
/// number that orders the same way, without making the text.
std::uint32_t DateSortKey(std::string_view uploadTime);

/// The date as a German reader writes it: "31.12.2006" (the same day as DateCell's).
std::string GermanDateCell(std::string_view uploadTime);

/// A decimal number with a comma, as a German reader writes it ("4,75"); any other text as
/// it is.
std::string GermanDecimal(std::string_view text);
