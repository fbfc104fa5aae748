// SPDX-License-Identifier: MIT
#pragma once

#include <string>

/// The first count bytes of buffer as text, ending before the first zero byte among them;
/// a count of 0 or less gives the empty text.
std::string BytesToText(const char* buffer, long count);
