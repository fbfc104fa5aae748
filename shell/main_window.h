// SPDX-License-Identifier: MIT
#pragma once

struct App;

/// Opens MainWindow with its controls, fonts, ItemMenu and the Enter shortcut, applies the
/// account to the login row and registers the controls with the layout.
void BuildMainWindow(App& app);

/// Left edge of the login row for an inner window width: centred on its 573 pixels.
constexpr int LoginRowLeft(int innerWidth)
{
    return innerWidth / 2 - 286;
}

/// Moves the login row to LoginRowLeft, each control behind the one before it.
void RecentreLoginRow(App& app);
