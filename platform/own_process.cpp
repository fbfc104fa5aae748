// SPDX-License-Identifier: MIT
#include "platform/own_process.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>
#endif

namespace platform {

#ifdef _WIN32
namespace {

template <typename Char>
void HideIn(Char* line, std::size_t length, int index)
{
    if (line == nullptr) {
        return;
    }
    const auto [begin, end] = ArgumentSpan(std::basic_string_view<Char>(line, length), index);
    for (std::size_t i = begin; i < end && i < length; ++i) {
        line[i] = Char('x');
    }
}

}  // namespace
#endif

void HideArgument(char** argv, int index)
{
    std::memset(argv[index], 'x', std::strlen(argv[index]));
#ifdef _WIN32
    // The process parameters' line is what others read; GetCommandLineW gives the same
    // buffer on today's Windows, but not by promise, so both are overwritten.
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic,
                                  sizeof basic, nullptr) == 0 &&
        basic.PebBaseAddress != nullptr) {
        const UNICODE_STRING& line = basic.PebBaseAddress->ProcessParameters->CommandLine;
        HideIn(line.Buffer, line.Length / sizeof(wchar_t), index);
    }
    wchar_t* wide = GetCommandLineW();
    HideIn(wide, std::wcslen(wide), index);
    char* ansi = GetCommandLineA();
    HideIn(ansi, std::strlen(ansi), index);
#endif
}

void PrintForStarter(const std::string& text)
{
#ifdef _WIN32
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE console = nullptr;
    // Output that goes somewhere already (a file, a pipe, a console) stays there; else the
    // console of the program that started this one, if it has one (already attached counts).
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
            return;
        }
        console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) {
            return;
        }
        out = console;
    }
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        // A console takes UTF-16 whatever its code page.
        const int size =
            MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    if (console != nullptr) {
        CloseHandle(console);
    }
#else
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
#endif
}

}  // namespace platform
