// SPDX-License-Identifier: MIT
#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

/// Runs the event loop until done() holds, at most limit; false when the time ran out. For
/// tests with a QCoreApplication and no window.
inline bool RunUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(2000);
    }
    // What arrived during the last pass is taken in once the pass is over.
    QCoreApplication::processEvents();
    return true;
}
