// SPDX-License-Identifier: MIT
#pragma once

/// The launcher entry's properties for downloads in progress: the count, and the progress of
/// all while some run.
struct LauncherState {
    int count = 0;
    double progress = 0;
    bool operator==(const LauncherState&) const = default;
};
