// SPDX-License-Identifier: MIT
#include "shell/download_queue.h"

#include <cstring>

#include "platform/exit_cleanup.h"
#include "platform/files.h"
#include "shell/app.h"
#include "shell/ids.h"
#include "shell/progress_window.h"
#include "shell/status_text.h"

ProgressIds ProgressWindowIds(int slot)
{
    if (slot == 0) {
        return {id::ProgressWindow, id::ProgressFrame, id::ProgressLabel, id::ProgressBar,
                id::StatusLine};
    }
    const int base = id::FirstJobSlot + slot * 10;
    return {base, base + 1, base + 2, base + 3, base + 4};
}

std::string BuildFailureAdvice(const UiText& text)
{
    constexpr const char* kBreak = "\n\r";
    std::string advice = text[Text::PossibleReasons] + kBreak + kBreak;
    for (const Text reason :
         {Text::ReasonNoLongerExists, Text::ReasonAgeConfirmation, Text::ReasonAccountInvalid,
          Text::ReasonConnectionCut, Text::ReasonSystemChanged}) {
        advice += text[reason] + kBreak;
    }
    return advice;
}

std::string FailureReport(const UiText& text, const std::string& advice, const std::string& video,
                          const std::string& reason)
{
    constexpr const char* kBreak = "\n\r";
    std::string report = "\"" + video + "\" " + text[Text::CouldNotDownload];
    report += reason.empty() ? std::string(".") : ": " + PlainReason(text, reason);
    return report + kBreak + kBreak + advice;
}

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

void ReportOutcome(App& app, const DownloadOutcome& outcome, const std::string& video)
{
    switch (outcome.end) {
        case DownloadEnd::Saved:
        case DownloadEnd::Cancelled:
            return;
        case DownloadEnd::Failed:
            app.toolkit.ErrorBox(FailureReport(app.text, app.failureAdvice, video, outcome.reason),
                                 fixed_text::kDownloadFailed);
            return;
        case DownloadEnd::NotSaved: {
            const SaveResult& save = outcome.save;
            if (save.keptInWorkspace) {
                // Not even a folder of its own: keep the whole Workspace at exit rather than
                // lose the video.
                app.keepWorkspace = true;
                exit_cleanup::SetWorkspace({});
            }
            const UiText& text = app.text;
            app.toolkit.ErrorBox(text[Text::SaveFailed] + "\n" + FolderOf(save.path) + "\n(" +
                                     std::strerror(save.error) + ")\n\n" + text[Text::SaveKeptAt] +
                                     "\n" + save.keptAt,
                                 fixed_text::kDownloadFailed);
            return;
        }
    }
}

void CountOutcome(App& app, const DownloadOutcome& outcome)
{
    BatchCount& batch = app.downloads.batch;
    switch (outcome.end) {
        case DownloadEnd::Saved: {
            ++batch.saved;
            const std::string& path = outcome.save.path;
            app.toolkit.SetStatusText(
                id::MainStatus, SavedText(app.text, platform::FileNamePart(path), FolderOf(path)),
                FolderOf(path));
            break;
        }
        case DownloadEnd::NotSaved:
        case DownloadEnd::Failed:
            ++batch.failed;
            break;
        case DownloadEnd::Cancelled:
            ++batch.cancelled;
            break;
    }
}

void FinishActive(App& app)
{
    DownloadQueue& queue = app.downloads;
    std::unique_ptr<DownloadJob> job = std::move(queue.active);
    app.toolkit.CloseWindow(queue.ids.window);
    const DownloadOutcome outcome = job->Finish();
    const std::string video = job->DisplayName();
    job.reset();
    CountOutcome(app, outcome);
    ReportOutcome(app, outcome, video);
}

void StartNext(App& app)
{
    DownloadQueue& queue = app.downloads;
    tk::Toolkit& t = app.toolkit;
    while (queue.active == nullptr && !queue.pending.empty()) {
        PendingDownload next = std::move(queue.pending.front());
        queue.pending.pop_front();
        if (app.downloadVideo) {
            app.downloadVideo(app, next.target, next.url);
            continue;
        }
        DownloadRequest request;
        request.python = app.settings.python;
        request.cookies = app.settings.cookies;
        request.workspace = app.workspace.Path();
        request.format = next.format;
        request.login = next.login;
        request.user = std::move(next.user);
        request.password = std::move(next.password);
        request.url = std::move(next.url);
        request.target = std::move(next.target);
        request.payload = app.workspace.PayloadChecker();

        queue.ids = ProgressWindowIds(0);
        const ProgressIds ids = queue.ids;
        DownloadEvents events;
        events.progress = [&t, ids](const std::string& text, std::optional<double> percent) {
            t.PostControlText(ids.status, text);
            t.PostProgress(ids.bar, percent ? static_cast<int>(*percent * 10) : -1);
        };
        events.readerEnded = [&t, ids] {
            t.PostHideWindow(ids.window);
            t.PostWake();
        };
        queue.active = std::make_unique<DownloadJob>(std::move(request), std::move(events));
        OpenProgressWindow(app, ids, queue.active->DisplayName());
        if (!queue.active->Start()) {
            FinishActive(app);
        }
    }
    if (!queue.Busy() && queue.batch.total > 0) {
        // A batch of several says how it went as a whole; a single download has said it.
        if (queue.batch.total > 1) {
            t.SetStatusText(id::MainStatus, BatchText(app.text, queue.batch));
        }
        queue.batch = {};
    }
    if (!queue.Busy() && queue.restoreMainWindow) {
        queue.restoreMainWindow = false;
        t.HideWindow(id::MainWindow, false);
        t.BringToFront(id::MainWindow);
        // Back where the user chose the videos.
        t.SetFocus(id::ResultList);
    }
}

}  // namespace

void EnqueueDownloads(App& app, std::vector<PendingDownload> downloads, bool hideMainWindow)
{
    for (PendingDownload& download : downloads) {
        app.downloads.pending.push_back(std::move(download));
        ++app.downloads.batch.total;
    }
    if (hideMainWindow) {
        app.downloads.restoreMainWindow = true;
        app.toolkit.HideWindow(id::MainWindow, true);
    }
    StartNext(app);
}

bool HandleDownloadEvent(App& app, const tk::Event& event)
{
    DownloadQueue& queue = app.downloads;
    if (queue.active == nullptr) {
        return false;
    }
    if (event.type == tk::EventType::Close && event.window == queue.ids.window) {
        queue.active->Cancel();
        FinishActive(app);
        StartNext(app);
        return true;
    }
    if (event.type == tk::EventType::Wake && queue.active->ReaderEnded()) {
        FinishActive(app);
        StartNext(app);
        return true;
    }
    return event.window == queue.ids.window;
}

void CancelAllDownloads(App& app)
{
    DownloadQueue& queue = app.downloads;
    queue.pending.clear();
    if (queue.active != nullptr) {
        queue.active->Cancel();
        FinishActive(app);
    }
}

void RunDownloadsToEnd(App& app)
{
    while (app.downloads.Busy()) {
        HandleDownloadEvent(app, app.toolkit.WaitEvent());
    }
    StartNext(app);
}
