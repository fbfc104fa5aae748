// SPDX-License-Identifier: MIT
#pragma once

#include <utility>

#include "shell/anchor_layout.h"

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

/// Keeps the main window's inner size for the next run.
void KeepWindowSize(App& app);

/// Gives the main window the size kept from the last run, and keeps it on the screen's
/// available area (a large scale factor can make the area smaller than the window).
void PlaceMainWindow(App& app);

/// Where a window of inner size width x height goes so that it lies wholly in the area (its
/// frame included): as asked where it fits, else moved in, else made smaller, never below the
/// window's minimum.
Rect FitInArea(const Rect& asked, const Rect& area, int frameWidth, int frameHeight);
