// SPDX-License-Identifier: MIT
#include "shell/desktop.h"

// Hands parent to QObject, which deletes this object with it.
Desktop::Desktop(QObject* parent) : QObject(parent) {}

Desktop::~Desktop() = default;
