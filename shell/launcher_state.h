// SPDX-License-Identifier: MIT
#pragma once

/// The launcher entry's properties for downloads in progress: the count, and the progress of
/// all while some run.
struct LauncherState {
    int count = 0;
    double progress = 0;
    /// New videos of the follows: the count while no download runs.
    int news = 0;
    bool operator==(const LauncherState&) const = default;
};
