// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/settings.h"

namespace platform {

/// Where the choices that outlive a run are kept: $XDG_CONFIG_HOME/korvana/korvana.conf, or
/// ~/.config/korvana/korvana.conf. Only the choices themselves, never a password.
std::string SettingsFilePath();

/// The settings of this run: the defaults, then what the settings file keeps, then the
/// KORVANA_* variables over both. A missing or unreadable file leaves the defaults (and says
/// so in the log).
Settings LoadSettings();

/// Keeps the chosen source for the next runs. False when the file could not be written.
bool StoreSource(const std::string& source);

}  // namespace platform
