// SPDX-License-Identifier: MIT
// The download list's side of the engines: what the downloaders and Korvana's own transfers
// tell of a row's download, a media file handed from one to the other, and the end of a
// download, saved or failed. Which rows run when is the manager's (download_manager.cpp).
#include "download/download_manager.h"
#include "download/schedule.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <span>

#include "download/completion.h"
#include "download/downloader_child.h"
#include "download/media_tracks.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/qt_text.h"

void DownloadManager::HearTransfers()
{
    connect(&m_pool, &DownloaderPool::reported, this,
            [this](quint64 id, const TransferEvent& event) { TakeEvent(id, event); });
    connect(&m_pool, &DownloaderPool::lost, this, [this](quint64 id, const QString& reason) {
        if (DownloadItem* item = FindRow(id)) {
            Fail(*item, reason.toStdString());
        }
        Pump();
    });
    connect(&m_pool, &DownloaderPool::stalled, this, [this](quint64 id) { Stalled(id); });
    connect(&m_pool, &DownloaderPool::stopped, this, [this] { Pump(); });
    connect(&m_native, &NativeTransfers::reported, this,
            [this](quint64 id, const TransferEvent& event) { TakeEvent(id, event); });
    connect(&m_native, &NativeTransfers::stalled, this, [this](quint64 id) { Stalled(id); });
    connect(&m_native, &NativeTransfers::stopped, this, [this] { Pump(); });
    connect(
        &m_pool, &DownloaderPool::readied, this, [this] { Pump(); }, Qt::QueuedConnection);
}

void DownloadManager::TakeEvent(std::uint64_t id, const TransferEvent& event)
{
    DownloadItem* row = FindRow(id);
    if (row == nullptr || row->state != DownloadState::Downloading) {
        return;  // news of a row that has gone or been stopped meanwhile
    }
    DownloadItem& item = *row;
    Run& run = m_runs[id];
    if (run.workingSince < 0) {
        run.workingSince = m_clock.elapsed();  // its downloader has started up and taken it
    }
    if (const auto* progress = std::get_if<TransferProgress>(&event)) {
        const long long done = std::max(0LL, progress->done);
        if (!run.gotBytes && done > 0) {
            run.gotBytes = true;
            Q_EMIT firstBytes(item.id);
        }
        item.done = done;
        item.total = std::max(-1LL, progress->total);
        // The downloader's own rate jumps with its first buffers: the list shows the rate over
        // the last few seconds, and none before one is known.
        AddSample(run.samples, {m_clock.elapsed(), done});
        item.speed = SpeedOf(run.samples);
        item.secondsLeft = SecondsLeft(item.done, item.total, item.speed);
        Changed(item, false);
    } else if (const auto* step = std::get_if<TransferStep>(&event)) {
        if (step->step == "Converting") {
            item.converting = true;
            Changed(item, false);
        }
    } else if (std::holds_alternative<FileChangedOnServer>(event)) {
        Apply(item, RowEvent::FileChanged);
        item.changedOnServer = true;
        item.done = 0;
        run.samples.clear();
        Changed(item, false);
    } else if (const auto* media = std::get_if<MediaFound>(&event)) {
        FetchMedia(item, media->request);
        Pump();  // its downloader is free for the next row
    } else if (const auto* saved = std::get_if<TransferSaved>(&event)) {
        if (run.native && run.unlabelled && !run.finishing) {
            if (const auto tracks = TracksOfFile(saved->file); tracks && !tracks->video) {
                platform::RemoveFile(saved->file);
                Fail(item, "the page offers only the sound of this video, no picture",
                     FailureCause::SoundOnly);
                Pump();
                return;
            }
        }
        if (run.native && !run.finish.empty() && !run.finishing) {
            FinishFetched(item, saved->file);
            return;
        }
        if (!run.native) {
            ++m_finishedRuns;
            m_finishedSeconds += static_cast<double>(m_clock.elapsed() - run.workingSince) / 1000.0;
        }
        // Only a sound kept as the site has it says it was converted: MP3 is asked for.
        item.convertedFrom = item.format == DownloadFormat::Audio ? saved->convertedFrom : "";
        Finish(item, saved->file);
        Pump();
    } else if (const auto* failed = std::get_if<TransferFailed>(&event)) {
        // Korvana's own transfers name the cause; a downloader's words are read for one.
        Fail(item, failed->reason, failed->cause);
        Pump();
    }
}

void DownloadManager::FetchMedia(DownloadItem& item, MediaRequest media)
{
    Run& run = m_runs[item.id];
    // The downloader's part of this video ends here: what it took tells whether another
    // downloader pays.
    ++m_finishedRuns;
    m_finishedSeconds += static_cast<double>(m_clock.elapsed() - run.workingSince) / 1000.0;
    run.native = true;
    run.finish = media.finish;
    run.unlabelled = media.unlabelled;
    media.file = PartialFolder(item.id) + "download." + ExtensionOf(item.format);
    media.stallLimit = m_options.stallLimit;
    qCDebug(lcDownload, "download %llu: Korvana fetches the video itself",
            static_cast<unsigned long long>(item.id));
    m_native.Start(item.id, std::move(media));
}

void DownloadManager::FinishFetched(DownloadItem& item, const std::string& file)
{
    Run& run = m_runs[item.id];
    run.finishing = true;
    // The file is whole; what only a downloader can do to it (a container made, the title,
    // cover and subtitles put in) goes back to one, with the very words it wrote.
    QJsonObject request;
    request[QStringLiteral("finish")] =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.finish)).object();
    request[QStringLiteral("output")] = Q(file);
    qCDebug(lcDownload, "download %llu: a downloader finishes the fetched file",
            static_cast<unsigned long long>(item.id));
    m_pool.Start(item.id, QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
}

void DownloadManager::Stalled(std::uint64_t id)
{
    DownloadItem* row = FindRow(id);
    if (row == nullptr) {
        return;
    }
    DownloadItem& item = *row;
    if (item.stallRestarts >= m_options.maxStallRestarts) {
        item.stallRestarts = 0;
        Fail(item, "stalled", FailureCause::Stalled);
    } else if (Apply(item, RowEvent::Stalled)) {
        ++item.stallRestarts;
        qCDebug(lcDownload, "download %llu stalled; starting again from its partial file (%d)",
                static_cast<unsigned long long>(item.id), item.stallRestarts);
        Changed(item, false);
    }
    Pump();
}

void DownloadManager::Finish(DownloadItem& item, const std::string& file)
{
    const std::string folder = PartialFolder(item.id);
    // Only the file the downloader was told to write is taken, whatever the event says; the
    // original sound in the file its codec goes in.
    std::string ext = ExtensionOf(item.format);
    for (const std::string& own : ScratchExtensions(item.format)) {
        std::string scratch = folder;
        scratch.append("download.").append(own);
        if (file == scratch) {
            ext = own;
        }
    }
    const std::string scratch = folder + "download." + ext;
    if (file != scratch || platform::FileSize(scratch) < 1) {
        Fail(item, "the downloader left no video", FailureCause::NoVideo);
        return;
    }
    // A folder removed while the video downloaded is made again where its parent still is.
    const std::string destination = platform::FolderPart(item.target);
    if (!destination.empty() && !platform::PathExists(destination) &&
        platform::PathExists(platform::FolderPart(destination.substr(0, destination.size() - 1)))) {
        platform::MakeFolder(destination, false);
    }
    if (!m_options.keptFolder.empty()) {
        QDir().mkpath(Q(m_options.keptFolder));
    }
    // Where it goes is noted before it goes there: a run killed right after the move finds the
    // video saved instead of fetching it again (the scratch file gone says the move happened).
    const std::string record = folder + kSavedRecord;
    const SaveResult save = SaveDownload(
        scratch, item.target, ext, m_options.keptFolder, [&record](const std::string& path) {
            platform::WriteWholeFile(record, std::span<const char>(path.data(), path.size()));
        });
    m_passwords.erase(item.id);
    item.speed = 0;
    item.secondsLeft = -1;
    if (save.saved) {
        Apply(item, RowEvent::Finished);
        m_parks.erase(SiteOf(item.extractor, item.url));  // the site takes videos again
        item.savedPath = save.path;
        item.finishedAt = m_options.now();
        if (item.total > 0) {
            item.done = item.total;
        }
        // Until the list has recorded it, the row's folder does (the record written before
        // the move): a run that starts after a failed write finds the video saved.
        m_savedUnkept.insert(item.id);
        Archive({item.ArchiveKey()});
        // Subtitles written beside the video go beside it where it went, under its name.
        const std::string stem = save.path.substr(0, save.path.size() - ext.size() - 1);
        for (const QString& name : QDir(Q(folder)).entryList(QDir::Files)) {
            const std::string suffix = SubtitleSuffix(name.toStdString());
            if (!suffix.empty()) {
                const std::string kind = suffix.substr(suffix.rfind('.') + 1);
                SaveDownload(folder + name.toStdString(),
                             stem + suffix.substr(0, suffix.size() - kind.size() - 1), kind,
                             m_options.keptFolder);
            }
        }
    } else {
        platform::RemoveFile(record);
        std::string keptAt = save.keptAt;
        if (save.keptInWorkspace) {
            // The partial folder holds the only copy: it becomes a folder nothing removes.
            const std::string kept = m_options.partialRoot + "kept-" + std::to_string(item.id);
            int error = 0;
            if (platform::RenameReplacing(folder, kept, error)) {
                keptAt = kept + "/download." + ext;
            }
        }
        Apply(item, RowEvent::Failed);
        item.keptPath = keptAt;
        item.reason = "could not be saved in " + platform::FolderPart(save.path) + " (" +
                      std::strerror(save.error) + "); kept at " + keptAt;
    }
    Changed(item);
    Q_EMIT ended(item.id);
}

void DownloadManager::Fail(DownloadItem& item, const std::string& reason, FailureCause cause)
{
    if (cause == FailureCause::Unknown &&
        ClassifyFailure(reason).cause == FailureCause::RateLimited &&
        StateAfter(item.state, RowEvent::RateLimited)) {
        Park(item, reason);
        return;
    }
    if (!Apply(item, RowEvent::Failed)) {
        return;
    }
    item.reason =
        CutText(reason.empty() ? std::string("the download failed") : reason, kMaxReasonChars);
    item.cause = cause != FailureCause::Unknown ? cause : ClassifyFailure(item.reason).cause;
    m_passwords.erase(item.id);
    qCDebug(lcDownload, "download %llu failed: %s", static_cast<unsigned long long>(item.id),
            item.reason.c_str());
    Changed(item);
    Q_EMIT ended(item.id);
}
