// SPDX-License-Identifier: MIT
// The yardstick for Korvana's start-up: a bare Qt window with a five-column tree view, shown
// and drawn once by the event loop. bench/startup.py runs it beside startup_probe.
#include <QApplication>
#include <QWidget>

#include "bench/bare_window.h"

#include "bench/first_paint.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    FillBareWindow(window);
    window.show();
    const FirstPaint drawn(window, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}
