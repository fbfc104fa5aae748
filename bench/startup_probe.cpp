// SPDX-License-Identifier: MIT
// Starts Korvana exactly as its main does and, at the point where the event loop would first
// wait, prints the peak resident memory so far and ends. bench/startup.py measures the time
// from spawning this process to that line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shell/exit_signals.h"
#include "shell/ids.h"
#include "shell/startup.h"

namespace {

long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    exit_signals::Install();
    std::vector<std::string> parameters(argv + 1, argv + argc);
    StartupHooks hooks;
    hooks.beforeLoop = [](App& app) {
        std::printf("ready peak_kb=%ld\n", PeakKilobytes());
        std::fflush(stdout);
        app.toolkit.PostEvent({tk::EventType::Close, id::MainWindow});
    };
    return RunKorvana(argv[0], parameters, hooks);
}
