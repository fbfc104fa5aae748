// SPDX-License-Identifier: MIT
#include <cstring>
#include <string>
#include <vector>

#include "shell/exit_signals.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    exit_signals::Install();

    // The command line belongs to Korvana alone: read it before anything else can.
    std::vector<std::string> parameters(argv + 1, argv + argc);

    // Other users can read a process's command line; keep the password out of it.
    if (argc >= 3) {
        std::memset(argv[2], 'x', std::strlen(argv[2]));
    }

    return RunKorvana(argv[0], parameters);
}
