// SPDX-License-Identifier: MIT
// Starts Korvana exactly as its main does and, once the event loop has drawn the main window
// for the first time, prints the peak resident memory so far and closes the window, as a user
// would. bench/startup.py measures the time from spawning this process to that line.
#include <memory>
#include <string>
#include <vector>

#include "bench/first_paint.h"
#include "platform/exit_cleanup.h"

#include "shell/main_window.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    exit_cleanup::Install();
    std::vector<std::string> parameters(argv + 1, argv + argc);
    std::unique_ptr<FirstPaint> drawn;
    StartupHooks hooks;
    hooks.beforeLoop = [&drawn](MainWindow& window) {
        drawn = std::make_unique<FirstPaint>(window, [&window] { window.close(); });
    };
    const int code = RunKorvana(argv[0], parameters, hooks);
    drawn.reset();
    EndKorvana(code);
}
