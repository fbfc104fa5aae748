// SPDX-License-Identifier: MIT
// The settings file, anything at all in it: reading it never fails, and what it gives is
// within bounds (a window size kept only when both sides are sensible).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/stored_settings.h"

namespace {

const std::string& Home()
{
    static const std::string home = [] {
        const std::string folder = platform::MakePrivateFolder("/tmp");
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (folder + "none").c_str(), 1);
        mkdir((folder + "korvana").c_str(), 0700);
        return folder;
    }();
    return home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Home() + "korvana/korvana.conf";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const Settings settings = platform::LoadSettings();
    const bool sized = settings.windowWidth > 0 && settings.windowHeight > 0;
    const bool unsized = settings.windowWidth == 0 && settings.windowHeight == 0;
    if (!(sized || unsized) || settings.windowWidth >= 100000 || settings.windowHeight >= 100000) {
        std::abort();
    }
    return 0;
}
