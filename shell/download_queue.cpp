// SPDX-License-Identifier: MIT
#include "shell/download_queue.h"

#include <cstring>

#include "platform/exit_cleanup.h"
#include "platform/files.h"
#include "platform/qt_text.h"
#include "shell/failure_report.h"
#include "shell/progress_window.h"
#include "shell/session.h"

// Runs downloads one at a time. Requests wait in m_pending; StartNext turns the front one into a
// job with a progress window, and FinishActive takes both down and counts the outcome. From there
// events drive it: the job's reader ending, a cancel, or a failure report being closed leads back
// to StartNext. m_jobNumber goes up when a job starts and again when it finishes, so late
// callbacks of an old job are recognised and dropped. Once nothing runs, waits or is being
// reported, the batch is summed up and idle is emitted.
DownloadQueue::DownloadQueue(Session& session, QObject* parent, DownloadStandIn standIn)
    : QObject(parent), m_session(session), m_standIn(std::move(standIn))
{
}

DownloadQueue::~DownloadQueue()
{
    // The job is ended directly rather than through FinishActive, which would emit signals and
    // might open a report from a queue that is going away.
    m_pending.clear();
    if (m_active != nullptr) {
        m_active->Cancel();
        m_active->Finish();
        m_active.reset();
    }
    // The progress window was made without a parent, so the queue must delete it; with no window
    // this deletes null, which does nothing.
    delete m_window.data();
    // A report still open goes with the queue that showed it.
    delete m_report.data();
}

bool DownloadQueue::Busy() const
{
    // An open report counts as busy although no job runs, so idle waits until it has been closed.
    return m_active != nullptr || !m_pending.empty() || m_report != nullptr;
}

void DownloadQueue::Enqueue(std::vector<PendingDownload> downloads)
{
    for (PendingDownload& download : downloads) {
        m_pending.push_back(std::move(download));
        // Downloads added while others run join the same batch: two added to a batch of three make
        // a total of five and one summary.
        ++m_batch.total;
    }
    StartNext();
}

void DownloadQueue::Take(std::vector<NewDownload> downloads)
{
    std::vector<PendingDownload> batch;
    for (NewDownload& download : downloads) {
        DownloadItem& item = download.item;
        // The key is asked of the item while it is still whole; the moves below empty its strings.
        std::string key = item.ArchiveKey();
        batch.push_back({item.format, item.maxResolution, std::move(item.target),
                         std::move(item.url), item.login, std::move(item.user),
                         std::move(download.password), std::move(key)});
    }
    Enqueue(std::move(batch));
}

DownloadArchive& DownloadQueue::Archive() const
{
    const std::string path = ArchiveFileFor(m_session.settings);
    // The archive is read at first use and again when the settings lead to another file, so a
    // changed path takes effect at the next call. A reference returned earlier then shows the new
    // archive.
    if (!m_archiveRead || path != m_archive.Path()) {
        m_archive = DownloadArchive(path);
        m_archive.Load();
        m_archiveRead = true;
    }
    return m_archive;
}

bool DownloadQueue::DownloadedBefore(const std::string& archiveKey) const
{
    return Archive().Contains(archiveKey);
}

std::string DownloadQueue::SavedPathOf(const std::string& archiveKey) const
{
    // Holds only what FinishActive has recorded, so a download known to the archive can still give
    // an empty path here.
    const auto found = m_savedPaths.find(archiveKey);
    return found == m_savedPaths.end() ? std::string() : found->second;
}

void DownloadQueue::CancelAll()
{
    // Emptied first, because CancelActive ends in StartNext, which would otherwise start the next
    // one waiting.
    m_pending.clear();
    if (m_active != nullptr) {
        CancelActive();
    }
}

void DownloadQueue::StartNext()
{
    // A failure report is answered before the next download starts, as the user reads it.
    while (m_active == nullptr && m_report == nullptr && !m_pending.empty()) {
        PendingDownload next = std::move(m_pending.front());
        m_pending.pop_front();
        if (m_standIn) {
            m_standIn(next);
            continue;
        }
        // Kept aside for FinishActive, which needs it after the request has gone to the job.
        m_activeKey = next.archiveKey;
        DownloadRequest request;
        request.python = m_session.settings.python;
        request.cookies = m_session.settings.cookies;
        request.workspace = m_session.workspace.Path();
        request.format = next.format;
        request.maxResolution = next.maxResolution;
        request.login = next.login;
        request.user = std::move(next.user);
        request.password = std::move(next.password);
        request.url = std::move(next.url);
        request.target = std::move(next.target);
        request.payload = m_session.workspace.PayloadChecker();

        // The job's news arrives on this thread; news of a job that has ended meanwhile is
        // dropped.
        const unsigned job = ++m_jobNumber;
        DownloadEvents events;
        events.reported = [this, job](const TransferEvent& event) {
            const auto* progress = std::get_if<TransferProgress>(&event);
            if (progress != nullptr && job == m_jobNumber && m_window) {
                m_window->ShowProgress(progress->line, progress->Percent());
            }
        };
        events.readerEnded = [this, job] { ReaderEnded(job); };
        m_active = std::make_unique<DownloadJob>(std::move(request), std::move(events), this);
        auto* window = new ProgressWindow(m_session.text, m_active->DisplayName());
        m_window = window;
        connect(window, &ProgressWindow::cancelRequested, this, [this, job] {
            if (job == m_jobNumber && m_active != nullptr) {
                CancelActive();
            }
        });
        window->show();
        window->raise();
        window->activateWindow();
        // A job that cannot start is finished on the spot, and the loop goes on to the next unless
        // a report was opened.
        if (!m_active->Start()) {
            FinishActive();
        }
    }
    if (Busy()) {
        return;
    }
    if (m_batch.total > 0) {
        // A batch of several says how it went as a whole; a single download has said it,
        // unless it was cancelled.
        if (m_batch.total > 1) {
            Q_EMIT status(Q(BatchText(m_session.text, m_batch)), {});
        } else if (m_batch.cancelled == 1) {
            Q_EMIT status(Q(m_session.text[Text::StatusDownloadCancelled]), {});
        }
        // Reset before idle is emitted, so that a receiver that enqueues more starts a new count.
        m_batch = {};
    }
    Q_EMIT idle();
}

void DownloadQueue::ReaderEnded(unsigned job)
{
    // If job 4 was cancelled, m_jobNumber is already 5 or higher when its reader ends, and the
    // call does nothing.
    if (job != m_jobNumber || m_active == nullptr) {
        return;
    }
    if (m_window) {
        m_window->hide();
    }
    FinishActive();
    StartNext();
}

void DownloadQueue::CancelActive()
{
    // Needs an active job; both callers check for one first.
    m_active->Cancel();
    FinishActive();
    StartNext();
}

void DownloadQueue::FinishActive()
{
    // Moved out first, so that m_active is already empty for whatever the signals below set off.
    std::unique_ptr<DownloadJob> job = std::move(m_active);
    ++m_jobNumber;  // whatever the old job still reports is stale from here on
    if (m_window) {
        m_window->Dismiss();
        // Not deleted at once, for this can run inside the window's own cancelRequested signal.
        m_window->deleteLater();
        m_window = nullptr;
    }
    const DownloadOutcome outcome = job->Finish();
    // Read before the job goes, since a report needs the name.
    const std::string video = job->DisplayName();
    job.reset();
    switch (outcome.end) {
        case DownloadEnd::Saved: {
            ++m_batch.saved;
            const std::string& path = outcome.save.path;
            Q_EMIT status(Q(SavedText(m_session.text, platform::FileNamePart(path),
                                      platform::FolderPart(path))),
                          Q(platform::FolderPart(path)));
            if (!m_activeKey.empty()) {
                m_savedPaths[m_activeKey] = path;
                int error = 0;
                // A failure to write the archive is only reported: the video still counts as saved
                // and its path is remembered.
                if (!Archive().Add(m_activeKey, error)) {
                    Q_EMIT status(Q(Filled(m_session.text[Text::ListArchiveFailed],
                                           {platform::ShownPath(Archive().Path()) + " (" +
                                            std::strerror(error) + ")"})),
                                  {});
                }
            }
            Q_EMIT saved();
            break;
        }
        case DownloadEnd::NotSaved:
        case DownloadEnd::Failed:
            ++m_batch.failed;
            Report(outcome, video);
            break;
        case DownloadEnd::Cancelled:
            // Nothing is said here; StartNext reports it with the batch.
            ++m_batch.cancelled;
            break;
    }
}

void DownloadQueue::Report(const DownloadOutcome& outcome, const std::string& video)
{
    const UiText& text = m_session.text;
    std::string report;
    if (outcome.end == DownloadEnd::Failed) {
        report = FailureReport(text, m_session.failureAdvice, video, outcome.reason);
    } else {
        const SaveResult& save = outcome.save;
        if (save.keptInWorkspace) {
            // Not even a folder of its own: keep the whole Workspace at exit rather than lose
            // the video.
            m_session.keepWorkspace = true;
            exit_cleanup::SetWorkspace({});
        }
        report = text[Text::SaveFailed] + "\n" +
                 platform::ShownPath(platform::FolderPart(save.path)) + "\n(" +
                 std::strerror(save.error) + ")\n\n" + text[Text::SaveKeptAt] + "\n" +
                 platform::ShownPath(save.keptAt);
    }
    auto* box = new FailureBox(report);
    // Set before control returns to StartNext, whose loop stops on it: with three downloads
    // waiting, none starts until this box is closed.
    m_report = box;
    connect(box, &QMessageBox::finished, this, [this] {
        m_report = nullptr;  // answered; the box deletes itself
        StartNext();
    });
    box->show();
}
