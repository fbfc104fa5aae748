// SPDX-License-Identifier: MIT
#include "shell/command_line.h"

namespace {

// Answers the two information requests, help and version, by handing back the finished text, so
// that printing and ending the program stay with the caller. The usage text is one literal joined
// from adjacent pieces, each bringing its own line break.
constexpr const char* kUsage =
    "Usage: korvana [USER PASSWORD]\n"
    "       korvana --add ADDRESS... | korvana:ADDRESS\n"
    "       korvana --check-follows\n"
    "       korvana --help | --version\n"
    "\n"
    "Searches a video service by tag words, lists the videos found, and opens,\n"
    "previews or downloads the selected ones.\n"
    "\n"
    "  USER PASSWORD  an account of the video service, for age-restricted videos;\n"
    "                 the login row starts ticked with these filled in\n"
    "  --add ADDRESS  lists what the addresses point at (a video, a channel, a\n"
    "                 playlist of any site), in the Korvana that runs if there is one\n"
    "  --check-follows  looks once for new videos of every follow without a window,\n"
    "                 prints a line a follow and ends when their downloads are done;\n"
    "                 hands the check to the Korvana that runs if there is one\n"
    "\n"
    "Settings (environment):\n"
    "  KORVANA_API_HOST       host[:port] of the tag-search service (127.0.0.1:8408)\n"
    "  KORVANA_DEVELOPER_KEY  developer key sent with each search\n"
    "  KORVANA_PYTHON         interpreter that runs the downloader (/usr/bin/python3)\n"
    "  KORVANA_OPENER         shows pages and folders (xdg-open)\n"
    "  KORVANA_ASSUME_ONLINE  1: do not ask when no internet connection is found\n"
    "\n"
    "See korvana(1).\n";

}  // namespace

std::optional<std::string> InformationRequest(const std::vector<std::string>& parameters)
{
    // The size is checked before the first element is read, so an empty list is never indexed. Two
    // parameters, such as --help with --version, get no answer either.
    if (parameters.size() != 1) {
        return std::nullopt;
    }
    if (parameters[0] == "--help") {
        return std::string(kUsage);
    }
    // The sum starts from a std::string, since two plain literals can't be joined with a plus.
    if (parameters[0] == "--version") {
        return std::string("korvana ") + KORVANA_VERSION + "\n";
    }
    // An empty optional tells the caller that nothing was asked here, which differs from an empty
    // text.
    return std::nullopt;
}
