// SPDX-License-Identifier: MIT
#pragma once

#include <utility>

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

/// Gives the main window the size kept from the last run, as far as the screen allows.
void RestoreWindowSize(App& app);

/// A kept size made to fit: at least the window's minimum, at most the screen.
std::pair<int, int> FittedWindowSize(int width, int height, int screenWidth, int screenHeight);
