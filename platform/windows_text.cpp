// SPDX-License-Identifier: MIT
#include "platform/windows_text.h"

#include <windows.h>

#include <vector>

namespace platform {

// Converts text between UTF-8 and the wide characters of the Windows calls, and reads environment
// variables through both conversions. Each conversion first asks for the length it needs, then
// fills a string of that size; when the measuring call fails, the result is empty.
std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    }
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                            nullptr, nullptr);
    }
    return utf8;
}

std::string EnvironmentValue(const char* name)
{
    const std::wstring wideName = Wide(name);
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (n == 0) {
        return {};
    }
    std::vector<wchar_t> buffer(n);
    const DWORD got = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), n);
    // The first call's size counts the closing null, the second's length does not: for a value of
    // six characters n is 7 and got is 6. If the variable grew in between, got is not below n and
    // the result is empty.
    return got > 0 && got < n ? Utf8(std::wstring(buffer.data(), got)) : std::string();
}

}  // namespace platform
