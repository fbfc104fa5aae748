// SPDX-License-Identifier: MIT
#include "platform/c_runtime.h"

#include <clocale>
#include <cstdlib>
#ifndef _WIN32
#include <locale.h>
#endif

namespace platform {

// Wraps two C library calls that would otherwise lean on shared state: numbers are parsed under a
// "C" locale created once, at first use, and times are written into a caller's own copy.
double CDecimal(const std::string& text)
{
#ifdef _WIN32
    static const _locale_t c = _create_locale(LC_NUMERIC, "C");
    return _strtod_l(text.c_str(), nullptr, c);
#else
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c);
#endif
}

std::tm LocalTime(std::time_t moment)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    return local;
}

}  // namespace platform
