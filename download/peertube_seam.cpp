// SPDX-License-Identifier: MIT
// The download list's side of a PeerTube video fetched without a downloader: its instance's
// record is read beside the window, and the file it names goes to Korvana's own transfers;
// what the record does not settle goes to a downloader as any other row.
#include "download/download_manager.h"

#include "download/downloader_child.h"
#include "platform/log.h"

bool DownloadManager::FetchesDirectly(const DownloadItem& item) const
{
    return FetchesPeerTubeDirectly(item, m_options.nativeTransfers, m_options.cookies);
}

void DownloadManager::LookUp(DownloadItem& item)
{
    Apply(item, RowEvent::Started);
    Run run;
    run.native = true;  // no downloader works on it, unless the record sends it to one
    m_runs[item.id] = run;
    const MediaExtras extras = m_options.extras ? m_options.extras() : MediaExtras{};
    const std::uint64_t id = item.id;
    m_lookups[id] = beside::Run(
        this,
        [url = item.url, video = item.videoId, cap = item.maxResolution,
         extras](const beside::Context& context) {
            return LookUpPeerTube(url, video, cap, extras, &context.CancelFlag());
        },
        [this, id](PeerTubeLookup lookup) { TakeLookup(id, std::move(lookup)); });
    Changed(item);
}

void DownloadManager::TakeLookup(std::uint64_t id, PeerTubeLookup lookup)
{
    m_lookups.erase(id);
    DownloadItem* row = FindRow(id);
    if (row == nullptr || row->state != DownloadState::Downloading) {
        return;
    }
    DownloadItem& item = *row;
    switch (lookup.kind) {
        case PeerTubeLookup::Kind::Fetch: {
            Run& run = m_runs[id];
            run.finish = lookup.finish;
            run.unlabelled = lookup.unlabelled;
            MediaRequest media;
            media.url = std::move(lookup.url);
            media.headers = std::move(lookup.headers);
            media.finish = std::move(lookup.finish);
            media.unlabelled = lookup.unlabelled;
            media.file = PartialFolder(id) + "download." + ExtensionOf(item.format);
            media.stallLimit = m_options.stallLimit;
            qCDebug(lcDownload, "download %llu: Korvana fetches the PeerTube video itself",
                    static_cast<unsigned long long>(id));
            m_native.Start(id, std::move(media));
            break;
        }
        case PeerTubeLookup::Kind::Gone:
            Fail(item, lookup.why, FailureCause::VideoGone);
            break;
        case PeerTubeLookup::Kind::AskDownloader:
            qCDebug(lcDownload, "download %llu: the PeerTube record leaves it to a downloader (%s)",
                    static_cast<unsigned long long>(id), lookup.why.c_str());
            AskDownloader(item, 0);
            break;
    }
    Pump();
}
