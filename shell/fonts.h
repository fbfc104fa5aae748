// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>

/// The interface's font, Tahoma 8 points, bold or plain.
QFont KorvanaFont(bool bold);
