// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "download/download_manager.h"

/// A video as a download starts from it, whoever asks: where it came from and what it is.
struct VideoRef {
    std::string source;  ///< the back-end's stable name ("api2", "peertube:https://…")
    std::string id;      ///< as that service names it
    std::string url;     ///< its page
    std::string title;
};

/// What the door made of a request.
struct DoorVerdict {
    /// Why the folder cannot take the videos (an errno); then nothing else is filled.
    int folderError = 0;
    std::vector<NewDownload> fresh;  ///< never saved before
    std::vector<NewDownload> again;  ///< saved before: they run only when the user says so
};

/// The one way in for every download, however it is asked for (the result list, a link, a
/// later start, a followed search): it checks the folder, names each video's file, tells new
/// videos from ones saved before, and hands them to the runner.
class DownloadDoor final {
public:
    explicit DownloadDoor(DownloadRunner& runner) : m_runner(runner) {}

    /// The downloads of videos as asked: each goes to its own source's extractor, into the
    /// folder under its cleaned title.
    DoorVerdict Ask(const std::vector<VideoRef>& videos, const DownloadAsked& asked) const;
    /// Runs the new ones of a verdict, and those saved before too when again; how many.
    std::size_t Let(DoorVerdict verdict, bool again);

private:
    DownloadRunner& m_runner;
};
