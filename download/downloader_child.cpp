// SPDX-License-Identifier: MIT
#include "download/downloader_child.h"

// Maps each download format to one short name and builds the downloader's command line around it.
// FormatNamed searches the names ExtensionOf gives, and the scratch file's name ends in them, so
// renaming one here changes both together.
const char* ExtensionOf(DownloadFormat format)
{
    switch (format) {
        case DownloadFormat::Flv:
            // Flv shares the return after the switch, which also answers for a value outside the
            // enum.
            break;
        case DownloadFormat::Mp4:
            return "mp4";
        case DownloadFormat::Mp3:
            return "mp3";
        case DownloadFormat::Audio:
            return "audio";  // the downloader names the sound's own once it knows it
    }
    return "flv";
}

std::optional<DownloadFormat> FormatNamed(std::string_view name)
{
    // A format left out of this list is never found by name, even if ExtensionOf knows it.
    for (const DownloadFormat format :
         {DownloadFormat::Flv, DownloadFormat::Mp4, DownloadFormat::Mp3, DownloadFormat::Audio}) {
        if (name == ExtensionOf(format)) {
            return format;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ScratchExtensions(DownloadFormat format)
{
    if (format == DownloadFormat::Audio) {
        return {kAudioExtensions.begin(), kAudioExtensions.end()};
    }
    return {ExtensionOf(format)};
}

std::vector<std::string> DownloaderArguments(DownloadFormat format, bool login,
                                             const std::string& user, const std::string& url,
                                             const std::vector<std::string>& cookieArguments,
                                             int maxResolution)
{
    std::vector<std::string> args = {"download.py"};
    if (format == DownloadFormat::Mp4) {
        args.emplace_back("-b");
        // Zero or less sets no limit; 720 gives "-b", "-r", "720". Other formats ignore
        // maxResolution.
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
