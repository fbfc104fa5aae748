// SPDX-License-Identifier: MIT
// Test main for tests that need the Qt application; they run on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/beside.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // What a run keeps between runs (the settings file, the private downloader) goes to a
    // folder of this process's own: tests neither see the user's nor each other's.
    char folder[] = "/tmp/korvana-test-home-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 2;
    }
    setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (std::string(folder) + "/cache").c_str(), 1);
    // Nor the machine's defaults (an installed package's /etc/xdg/korvana/korvana.conf).
    setenv("XDG_CONFIG_DIRS", (std::string(folder) + "/system").c_str(), 1);
    InitApplication(argv[0]);
    const int result = RUN_ALL_TESTS();
    // Work the windows dropped may still run out; it ends before the process does.
    beside::ShutDown(std::chrono::seconds(60));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
