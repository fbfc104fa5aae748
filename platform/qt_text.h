// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>

/// Korvana keeps its texts as UTF-8 in std::string; Qt takes them as QString.
inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}
