// SPDX-License-Identifier: MIT
#pragma once
// Between Korvana's UTF-8 texts and the wide characters of the Windows calls.

#include <string>

namespace platform {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
/// An environment variable's value in UTF-8, whatever the code page; empty when not set.
std::string EnvironmentValue(const char* name);
/// The errno value nearest to a Windows error code, for the messages shared with Linux.
int ErrnoOf(unsigned long windowsError);

}  // namespace platform
