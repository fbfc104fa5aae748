// SPDX-License-Identifier: MIT
// Starts Korvana as its main does and opens the order and filters below the search field; says
// "ready" once they are open and runs until it is ended. accessibility_test walks what an
// assistive technology then finds.
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/exit_cleanup.h"
#include "shell/filter_popup.h"
#include "shell/main_window.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    exit_cleanup::Install();
    StartupHooks hooks;
    hooks.beforeLoop = [](MainWindow& window) {
        QTimer::singleShot(300, &window, [&window] {
            window.OpenFilters();
            QTimer::singleShot(300, &window, [&window] {
                std::printf("ready %d\n", window.FilterChoices()->isVisible() ? 1 : 0);
                std::fflush(stdout);
            });
        });
    };
    EndKorvana(RunKorvana(argv[0], std::vector<std::string>(argv + 1, argv + argc), hooks));
}
