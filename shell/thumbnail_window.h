// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

#include "download/thumbnail_fit.h"

struct App;

/// A thumbnail is never near this; a larger answer is not one.
inline constexpr std::size_t kMaxThumbnailBytes = 8u << 20;
inline constexpr long kThumbnailDeadlineSeconds = 30;

/// Fetches the thumbnail into the Workspace, shows it in its own small window and returns when
/// that window is closed; returns at once, showing nothing, when the fetch fails.
void ShowThumbnail(App& app, const std::string& address);
