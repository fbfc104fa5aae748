// SPDX-License-Identifier: MIT
// Starts Korvana as its main does, then, with a slow search, a slow thumbnail and the version
// probe all on their way, closes the main window and ends as main does. It says "closing" just
// before the close: process_exit_test measures from there to the process's end.
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/exit_cleanup.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "tests/window_helpers.h"

int main(int argc, char** argv)
{
    exit_cleanup::Install();
    const char* thumbnail = std::getenv("KORVANA_TEST_THUMBNAIL");
    StartupHooks hooks;
    hooks.beforeLoop = [thumbnail](MainWindow& window) {
        QTimer::singleShot(0, &window, [&window, thumbnail] {
            SetText(&window, "searchField", "many");
            window.RunSearch();
            PreviewAndWaitStarted(window, thumbnail != nullptr ? thumbnail : "");
            QTimer::singleShot(500, &window, [&window] {
                std::printf("closing searching=%d previewing=%d\n",
                            window.Searches().Running() ? 1 : 0, window.FetchingPreview() ? 1 : 0);
                std::fflush(stdout);
                window.close();
            });
        });
    };
    EndKorvana(RunKorvana(argv[0], std::vector<std::string>(argv + 1, argv + argc), hooks));
}
