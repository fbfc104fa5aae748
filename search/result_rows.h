// SPDX-License-Identifier: MIT
#pragma once

#include <string>

/// "215 seconds": the length as received, a blank, and the unit in the interface language.
std::string DurationCell(const std::string& lengthSeconds, const std::string& unit);

/// The upload time (seconds since 1970-01-01 UTC, read by the C rules for an integer: leading
/// white space, a sign, digits up to the first other character, none giving 0) as the UTC date
/// "MM/DD/YYYY". Read as a 64-bit count, so dates after January 2038 come out right; a
/// negative count, which the calendar refuses, gives "00/00/0000".
std::string DateCell(const std::string& uploadTime);
