// SPDX-License-Identifier: MIT
#pragma once

#include <fstream>
#include <string>

/// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM"), or -1.
inline long StatusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}
