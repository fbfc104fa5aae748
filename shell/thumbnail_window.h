// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

#include "shell/anchor_layout.h"

struct App;

/// A thumbnail is never near this; a larger answer is not one.
inline constexpr std::size_t kMaxThumbnailBytes = 8u << 20;
inline constexpr long kThumbnailDeadlineSeconds = 30;

/// Where the thumbnail window goes for a picture (0 x 0 without one): inner size picture + 10
/// each way, outer top-left corner centred by integer division, negative when the picture is
/// larger than the screen.
Rect ThumbnailPlacement(int pictureWidth, int pictureHeight, int screenWidth, int screenHeight);

/// Fetches the thumbnail into the Workspace, shows it in its own small window and returns when
/// that window is closed; returns at once, showing nothing, when the fetch fails.
void ShowThumbnail(App& app, const std::string& address);
