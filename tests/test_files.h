// SPDX-License-Identifier: MIT
#pragma once

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

/// The whole content of a file; empty when it cannot be read.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The names in a folder that begin with prefix, sorted.
inline std::vector<std::string> Entries(const std::string& folder, const std::string& prefix = "")
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name.rfind(prefix, 0) == 0) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// A "billion laughs" document: ten levels of entities, each ten of the one below, used as
/// the text of the first field of a video.
inline std::string EntityBomb(const std::string& field)
{
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    for (char name = 'b'; name <= 'j'; ++name) {
        std::string value;
        for (int i = 0; i < 10; ++i) {
            value += std::string("&") + static_cast<char>(name - 1) + ";";
        }
        bomb += std::string("<!ENTITY ") + name + " \"" + value + "\">";
    }
    return bomb + "]><r><l><n/><video><" + field + ">&j;</" + field +
           "><title>x</title></video></l></r>";
}
