// SPDX-License-Identifier: MIT
#pragma once

#include "shell/anchor_layout.h"

class QWidget;

/// The main window's build size, and the smallest it can be made.
inline constexpr int kMainWidth = 800;
inline constexpr int kMainHeight = 600;
inline constexpr int kMainMinimumWidth = 600;
inline constexpr int kMainMinimumHeight = 450;

/// Left edge of the login row for an inner window width: centred on its 573 pixels.
constexpr int LoginRowLeft(int innerWidth)
{
    return innerWidth / 2 - 286;
}

/// Where a window of inner size width x height goes so that it lies wholly in the area (its
/// frame included): as asked where it fits, else moved in, else made smaller, never below the
/// window's minimum.
Rect FitInArea(const Rect& asked, const Rect& area, int frameWidth, int frameHeight);

/// Gives the window the size kept from the last run (none when 0), centred on the screen's
/// available area, and moves it wholly into that area.
void PlaceOnScreen(QWidget& window, int keptWidth, int keptHeight);
