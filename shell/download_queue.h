// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "download/download_archive.h"
#include "download/download_job.h"
#include "download/download_manager.h"
#include "download/item_commands.h"
#include "shell/status_text.h"

struct Session;
#include "shell/progress_window.h"

/// One download waiting for its turn.
struct PendingDownload {
    DownloadFormat format = DownloadFormat::Flv;
    int maxResolution = 0;  ///< of an MPEG-4 download; 0 for any
    std::string target;     ///< folder and file name stem, no extension
    std::string url;
    bool login = false;
    std::string user;
    std::string password;
    std::string archiveKey;  ///< noted in the archive once the video is saved
};

/// Runs one download in place of a job with its progress window, for a test that looks at
/// the downloads a command makes without fetching them.
using DownloadStandIn = std::function<void(const PendingDownload&)>;

/// Downloads run one after another, in the order they were asked for, each as a job with a
/// progress window of its own. The jobs report through queued calls; nothing here waits.
class DownloadQueue final : public QObject, public DownloadRunner {
    Q_OBJECT
public:
    /// With a stand-in, each download runs as the stand-in is told, at once.
    explicit DownloadQueue(Session& session, QObject* parent = nullptr,
                           DownloadStandIn standIn = {});
    /// Cancels what still runs or waits: nothing is left behind.
    ~DownloadQueue() override;

    /// Queues downloads, to run after any already queued.
    void Enqueue(std::vector<PendingDownload> downloads);
    /// Window mode keeps no list: each video is fetched as asked, and a folder that cannot
    /// take it is said by the first download's failure.
    bool RefusesUnwritableFolders() const override { return false; }
    /// Asks the archive, which list mode keeps too: a video saved in either mode is known in
    /// both, however long ago.
    bool DownloadedBefore(const std::string& archiveKey) const override;
    /// Where this run saved the video, by its archive key; empty when it did not.
    std::string SavedPathOf(const std::string& archiveKey) const;
    void Take(std::vector<NewDownload> downloads) override;
    /// Cancels the running download and drops every waiting one.
    void CancelAll();
    /// Whether a download runs or waits, or a failure report waits for its answer.
    bool Busy() const;
    /// The running download's window, or none.
    ProgressWindow* ActiveWindow() const { return m_window.data(); }

Q_SIGNALS:
    /// A line for the main window's status line; with a folder, a click shows that folder.
    void status(const QString& text, const QString& folder);
    /// Every queued download has ended and every report has been answered.
    void idle();
    /// A video was saved: the marks of videos saved before may have changed.
    void saved();

private:
    void StartNext();
    void ReaderEnded(unsigned job);
    void CancelActive();
    void FinishActive();
    void Report(const DownloadOutcome& outcome, const std::string& video);
    /// The archive of the settings now, read when first asked (not before the first paint)
    /// and again when the settings name another file.
    DownloadArchive& Archive() const;

    Session& m_session;
    DownloadStandIn m_standIn;
    std::deque<PendingDownload> m_pending;
    std::unique_ptr<DownloadJob> m_active;
    QPointer<ProgressWindow> m_window;
    unsigned m_jobNumber = 0;    ///< tells a job's late news from the next job's
    QPointer<QWidget> m_report;  ///< the failure report waiting for its answer, if one is
    BatchCount m_batch;
    std::string m_activeKey;  ///< the archive key of the running download
    mutable DownloadArchive m_archive;
    mutable bool m_archiveRead = false;
    std::map<std::string, std::string> m_savedPaths;  ///< this run's, by archive key
};
