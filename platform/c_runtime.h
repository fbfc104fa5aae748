// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>
#include <string>

namespace platform {

/// The decimal number text starts with, read with a point whatever the user's locale (the
/// toolkit sets it, and its separator may be a comma); 0 for none.
double CDecimal(const std::string& text);

/// The local calendar time of a moment, as the C library's thread-safe call gives it.
std::tm LocalTime(std::time_t moment);

}  // namespace platform
