// SPDX-License-Identifier: MIT
#include "platform/workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/exit_cleanup.h"
#include "platform/files.h"

bool Workspace::Create(std::span<const EmbeddedFile> files, std::span<const char> block)
{
    m_startDirectory = platform::CurrentDirectory();
    m_files = files;
    m_block = block;
    m_path = platform::MakePrivateFolder(platform::TempFolder());
    if (m_path.empty()) {
        std::fprintf(stderr, "korvana: cannot create a private folder in %s\n",
                     platform::TempFolder().c_str());
        return false;
    }
    exit_cleanup::SetWorkspace(m_path);
    for (const EmbeddedFile& file : files) {
        const std::string relative = file.path;
        // Sub-folders come into being as the first file below them is written.
        for (std::size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            mkdir((m_path + relative.substr(0, slash)).c_str(), 0700);
        }
        if (!platform::WriteWholeFile(m_path + relative, block.subspan(file.offset, file.size))) {
            std::fprintf(stderr, "korvana: cannot write %s%s\n", m_path.c_str(), file.path);
        }
    }
    return true;
}

void Workspace::Remove()
{
    if (m_path.empty()) {
        return;
    }
    platform::RemoveTree(m_path);
    exit_cleanup::SetWorkspace({});
    m_path.clear();
}

std::string Workspace::File(const std::string& name) const
{
    return m_path.empty() ? std::string() : m_path + name;
}

std::string Workspace::EnsureFile(const std::string& name) const
{
    if (m_path.empty()) {
        return "no private folder could be made in " + platform::TempFolder();
    }
    for (const EmbeddedFile& file : m_files) {
        if (name != file.path) {
            continue;
        }
        const std::span<const char> bytes = m_block.subspan(file.offset, file.size);
        const std::string path = m_path + name;
        const std::string present = platform::ReadFileTail(path, bytes.size() + 1);
        if (present.size() == bytes.size() &&
            std::equal(present.begin(), present.end(), bytes.begin())) {
            return {};
        }
        if (platform::WriteWholeFile(path, bytes)) {
            return {};
        }
        const int error = errno;
        return name + " could not be written in " + m_path + " (" + std::strerror(error) + ")";
    }
    return name + " is not one of Korvana's files";
}
