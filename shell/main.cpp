// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "download/downloader_tools.h"
#include "platform/exit_cleanup.h"
#include "platform/own_process.h"
#include "platform/stored_settings.h"
#include "shell/check_follows.h"
#include "shell/command_line.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    // The command line belongs to Korvana alone: read it before anything else can.
    std::vector<std::string> parameters(argv + 1, argv + argc);
    if (const auto information = InformationRequest(parameters)) {
        std::string text = *information;
        if (parameters.front() == "--version") {
            const std::string python = platform::LoadSettings().python;
            const std::string version = YtDlpVersion(python);
            text += "yt-dlp " + (version.empty() ? std::string("not found") : version) + " (" +
                    python + ")\n";
        }
        // Into the console korvana.exe was typed in, too.
        platform::PrintForStarter(text);
        return 0;
    }

    exit_cleanup::Install();

    if (parameters.size() == 1 && parameters.front() == "--check-follows") {
        EndKorvana(CheckFollowsCommand(argv[0]));
    }

    // Other users can read a process's command line; keep the password out of it.
    if (argc >= 3) {
        platform::HideArgument(argv, 2);
    }

    EndKorvana(RunKorvana(argv[0], parameters));
}
