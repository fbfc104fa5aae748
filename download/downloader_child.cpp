// SPDX-License-Identifier: MIT
#include "download/downloader_child.h"

const char* ExtensionOf(DownloadFormat format)
{
    return format == DownloadFormat::Mp4 ? "mp4" : "flv";
}

std::vector<std::string> DownloaderArguments(DownloadFormat format, bool login,
                                             const std::string& user, const std::string& url)
{
    std::vector<std::string> args = {"download.py"};
    if (format == DownloadFormat::Mp4) {
        args.emplace_back("-b");
    }
    if (login) {
        args.insert(args.end(), {"-u", user, "--password-stdin"});
    }
    args.insert(args.end(), {"-o", std::string("download.") + ExtensionOf(format), url});
    return args;
}

std::string LastErrorLine(const std::string& errorOutput)
{
    std::size_t end = errorOutput.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t newline = errorOutput.find_last_of('\n', end);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    std::string line = errorOutput.substr(begin, end + 1 - begin);
    const std::string mark = "download.py: ";
    if (line.rfind(mark, 0) == 0) {
        line.erase(0, mark.size());
    }
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.size() > 300) {
        line = ShortenUtf8(line, 297) + "...";
    }
    return line;
}
