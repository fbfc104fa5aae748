// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/download_job.h"
#include "download/download_manager.h"
#include "download/item_commands.h"
#include "shell/status_text.h"

struct Session;
#include "shell/progress_window.h"

/// One download waiting for its turn.
struct PendingDownload {
    DownloadFormat format = DownloadFormat::Flv;
    std::string target;  ///< folder and file name stem, no extension
    std::string url;
    bool login = false;
    std::string user;
    std::string password;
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
    bool DownloadedBefore(const std::string&) const override { return false; }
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

private:
    void StartNext();
    void ReaderEnded(unsigned job);
    void CancelActive();
    void FinishActive();
    void Report(const DownloadOutcome& outcome, const std::string& video);

    Session& m_session;
    DownloadStandIn m_standIn;
    std::deque<PendingDownload> m_pending;
    std::unique_ptr<DownloadJob> m_active;
    QPointer<ProgressWindow> m_window;
    unsigned m_jobNumber = 0;    ///< tells a job's late news from the next job's
    QPointer<QWidget> m_report;  ///< the failure report waiting for its answer, if one is
    BatchCount m_batch;
};
