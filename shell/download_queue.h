// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "download/download_job.h"
#include "download/item_commands.h"
#include "shell/status_text.h"

struct App;
class UiText;
namespace tk {
struct Event;
}

/// The identifiers of one progress window and its controls. Each running job has a slot of
/// its own; slot 0 is the one the queue uses while it runs one download at a time.
struct ProgressIds {
    int window, frame, label, bar, status;
};
ProgressIds ProgressWindowIds(int slot);

/// The failure report's text: "Possible reasons:" and the five reasons, each followed by
/// LF CR, the first by two.
std::string BuildFailureAdvice(const UiText& text);

/// The report of a failed download: which video, the downloader's own reason when it gave
/// one, then the possible reasons.
std::string FailureReport(const UiText& text, const std::string& advice, const std::string& video,
                          const std::string& reason);

/// One download waiting for its turn.
struct PendingDownload {
    DownloadFormat format = DownloadFormat::Flv;
    std::string target;  ///< folder and file name stem, no extension
    std::string url;
    bool login = false;
    std::string user;
    std::string password;
};

/// Downloads run one after another, in the order they were asked for, each as a job with its
/// progress window. The queue is driven by the main loop's events; nothing waits in a loop of
/// its own.
struct DownloadQueue {
    std::deque<PendingDownload> pending;
    std::unique_ptr<DownloadJob> active;
    ProgressIds ids{};
    /// MainWindow was hidden for this batch and comes back when it has run.
    bool restoreMainWindow = false;
    /// How the downloads asked for since the queue was last empty went.
    BatchCount batch;

    /// Whether a download runs or waits.
    bool Busy() const { return active != nullptr || !pending.empty(); }
};

/// Queues downloads, to run after any already queued. With hideMainWindow, MainWindow is
/// hidden until the queue has run empty, then shown and brought to the front.
void EnqueueDownloads(App& app, std::vector<PendingDownload> downloads, bool hideMainWindow);
/// Takes the events that belong to the downloads: the end of a job's reader, a progress
/// window's close (cancel). Returns true when the event was the downloads'.
bool HandleDownloadEvent(App& app, const tk::Event& event);
/// Cancels the running download and drops every waiting one; nothing is left behind.
void CancelAllDownloads(App& app);
/// Handles events until every queued download has ended.
void RunDownloadsToEnd(App& app);
