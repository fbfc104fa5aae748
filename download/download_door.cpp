// SPDX-License-Identifier: MIT
#include "download/download_door.h"

#include "platform/files.h"

DoorVerdict DownloadDoor::Ask(const std::vector<VideoRef>& videos, const DownloadAsked& asked) const
{
    DoorVerdict verdict;
    if (m_runner.RefusesUnwritableFolders()) {
        verdict.folderError = platform::FolderWriteError(asked.folder);
        if (verdict.folderError != 0) {
            return verdict;
        }
    }
    for (const VideoRef& video : videos) {
        // A fresh copy for each video, so the caller's request stays unchanged while source and
        // extractor differ.
        DownloadAsked own = asked;
        own.source = video.source;
        own.extractor = ExtractorFor(video.source);
        NewDownload download = NewDownloadOf(video.title, video.id, video.url, own);
        // Looked up before the push below moves download away.
        const bool before = m_runner.DownloadedBefore(download.item.ArchiveKey());
        (before ? verdict.again : verdict.fresh).push_back(std::move(download));
    }
    return verdict;
}

std::size_t DownloadDoor::Let(DoorVerdict verdict, bool again)
{
    // New videos go first, then the repeats when again is set.
    std::vector<NewDownload> downloads = std::move(verdict.fresh);
    if (again) {
        for (NewDownload& download : verdict.again) {
            downloads.push_back(std::move(download));
        }
    }
    // Counted before the move, after which the vector's size cannot be relied on. Repeats that
    // were not let through are not counted.
    const std::size_t count = downloads.size();
    m_runner.Take(std::move(downloads));
    return count;
}
