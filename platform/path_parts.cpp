// SPDX-License-Identifier: MIT
// The parts of a path, the same on every system: Korvana's paths use '/' throughout (Qt gives
// them so on Windows too, where the system takes '/' as well as '\\').
#include "platform/files.h"

namespace platform {

std::string FileNamePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string ShownPath(std::string path)
{
#ifdef _WIN32
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
#endif
    return path;
}

}  // namespace platform
