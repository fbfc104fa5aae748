// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/windows_text.h"

/// The folder of the running test program, with a trailing '/': the stand-ins are beside it.
inline std::string ProgramFolder()
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string path = platform::Utf8(std::wstring(self, n));
    for (char& c : path) {
        c = c == '\\' ? '/' : c;
    }
    return platform::FolderPart(path);
}
