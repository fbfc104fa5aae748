// SPDX-License-Identifier: MIT
// Starts Korvana exactly as its main does and, at the point where the event loop would first
// wait, draws the main window, prints the peak resident memory so far and ends. bench/startup.py
// measures the time from spawning this process to that line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QTimer>
#include "bench/first_paint.h"
#include "platform/exit_cleanup.h"

#include "shell/main_window.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    exit_cleanup::Install();
    std::vector<std::string> parameters(argv + 1, argv + argc);
    StartupHooks hooks;
    hooks.beforeLoop = [](MainWindow& window) {
        ReportWhenDrawn();
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    };
    EndKorvana(RunKorvana(argv[0], parameters, hooks));
}
