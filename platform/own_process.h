// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

/// What Korvana does to its own process: the console it prints to, and the command line that
/// other users and Task Manager read.
namespace platform {

/// Where argument index (0 for the program) of a Windows command line stands in it, as
/// [begin, end) with its quotes and backslashes, by the C runtime's rules: an argument ends
/// at a space or tab outside quotes; a quote after an even number of backslashes opens or
/// closes a quoted part, after an odd number it is text. {npos, npos} when there is no such
/// argument.
template <typename Char>
std::pair<std::size_t, std::size_t> ArgumentSpan(std::basic_string_view<Char> line, int index)
{
    const auto blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    std::size_t at = 0;
    for (int argument = 0;; ++argument) {
        if (argument > 0) {
            while (at < line.size() && blank(line[at])) {
                ++at;
            }
        }
        if (at >= line.size()) {
            return {std::basic_string_view<Char>::npos, std::basic_string_view<Char>::npos};
        }
        const std::size_t begin = at;
        bool quoted = false;
        std::size_t backslashes = 0;
        for (; at < line.size() && (quoted || !blank(line[at])); ++at) {
            const Char c = line[at];
            // The program's name knows no escapes: a quote always opens or closes.
            if (c == Char('"') && (argument == 0 || backslashes % 2 == 0)) {
                quoted = !quoted;
            }
            backslashes = c == Char('\\') && argument > 0 ? backslashes + 1 : 0;
        }
        if (argument == index) {
            return {begin, at};
        }
    }
}

/// Overwrites argument index of the command line wherever this process keeps it: the C
/// runtime's argv[index] and, on Windows, the line the system keeps for the process (what
/// GetCommandLine gives and what Task Manager reads) and its ANSI copy. The line keeps its
/// length and its number of arguments.
void HideArgument(char** argv, int index);

/// Prints text (UTF-8) where whoever started Korvana reads it: its standard output; on Windows,
/// where a program with a window of its own gets none, the console it was started from, if
/// any (the C runtime's stdout stays unusable there even when reopened, so the console is
/// written to directly).
void PrintForStarter(const std::string& text);

}  // namespace platform
