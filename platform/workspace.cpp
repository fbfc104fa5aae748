// SPDX-License-Identifier: MIT
#include "platform/workspace.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/exit_cleanup.h"
#include "platform/files.h"

bool Workspace::Create(std::span<const EmbeddedFile> files, std::span<const char> block)
{
    m_startDirectory = platform::CurrentDirectory();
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
