// SPDX-License-Identifier: MIT
#include "download/downloader_child.h"

const char* ExtensionOf(DownloadFormat format)
{
    return format == DownloadFormat::Mp4 ? "mp4" : "flv";
}

std::vector<std::string> DownloaderArguments(DownloadFormat format, bool login,
                                             const std::string& user, const std::string& url,
                                             const std::vector<std::string>& cookieArguments,
                                             int maxResolution)
{
    std::vector<std::string> args = {"download.py"};
    if (format == DownloadFormat::Mp4) {
        args.emplace_back("-b");
        if (maxResolution > 0) {
            args.insert(args.end(), {"-r", std::to_string(maxResolution)});
        }
    }
    if (login) {
        args.insert(args.end(), {"-u", user, "--password-stdin"});
    }
    args.insert(args.end(), cookieArguments.begin(), cookieArguments.end());
    args.insert(args.end(), {"-o", std::string("download.") + ExtensionOf(format), url});
    return args;
}
