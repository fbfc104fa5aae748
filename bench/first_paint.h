// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QWidget>
#include <cstdio>

#include "bench/proc_status.h"

/// Draws every shown window now, so that the list in it has been painted once, then prints
/// the peak resident memory so far for bench/startup.py. Both start-up probes end here, so
/// they are measured to the same point.
inline void ReportWhenDrawn()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->repaint();
        }
    }
    QApplication::processEvents();
    std::printf("ready peak_kb=%ld\n", StatusKilobytes("VmHWM"));
    std::fflush(stdout);
}
