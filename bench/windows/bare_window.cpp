// SPDX-License-Identifier: MIT
// A bare Qt window with a five-column tree view, titled "Bare Qt window": what any Qt Widgets
// program pays to start, beside which bench/windows_startup.py puts korvana.exe.
#include <QApplication>
#include <QWidget>

#include "bench/bare_window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    FillBareWindow(window);
    window.show();
    return QApplication::exec();
}
