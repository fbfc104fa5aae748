// SPDX-License-Identifier: MIT
#include "shell/list_mode.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "download/download_door.h"
#include "platform/files.h"
#include "platform/qt_text.h"
#include "search/result_model.h"
#include "shell/after_paint.h"
#include "shell/desktop.h"
#include "shell/download_panel.h"
#include "shell/opener.h"
#include "shell/session.h"
#include "shell/status_text.h"

namespace {

// Builds the key under which a video is looked up in the download archive: the extractor comes
// from the record's own source, with the chosen source handed along, and the record's id completes
// it. Both callbacks of MarkSavedVideos go through here, so the mark and its hint always ask about
// the same key.
std::string ArchiveKeyOf(const RecordView& record, const std::string& chosen)
{
    return ArchiveKey(ExtractorFor(SourceOfRecord(record, chosen)), std::string(record.id));
}

}  // namespace

// The results keep these callbacks and call them later, so the session, held by reference, must
// outlive the marks. The source setting is read on each call, not once here, so a changed choice
// counts from the next lookup on.
void MarkSavedVideos(ResultModel& results, const Session& session,
                     std::function<bool(const std::string&)> before,
                     std::function<std::string(const std::string&)> savedPath)
{
    results.SetMarks(
        [&session, before = std::move(before)](const RecordView& record) {
            return before(ArchiveKeyOf(record, session.settings.source));
        },
        [&session, savedPath = std::move(savedPath)](const RecordView& record) {
            const std::string path = savedPath(ArchiveKeyOf(record, session.settings.source));
            // A video can be in the archive without a known path; the hint then says only that it
            // was downloaded long ago, instead of naming a file.
            return Q(path.empty() ? session.text[Text::DownloadedLongAgo]
                                  : Filled(session.text[Text::AlreadyDownloaded],
                                           {platform::ShownPath(path)}));
        },
        QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton));
}

ListMode::ListMode(Session& session, ResultModel& results, QWidget* window,
                   std::function<std::optional<GivenAccount>()> account)
    : QObject(window), m_session(session), m_results(results)
{
    DownloadManagerOptions options = ListOptionsFor(m_session.settings, m_session.workspace.Path(),
                                                    m_session.workspace.PayloadChecker());
    // A change in the settings reaches the downloads that start after it.
    options.extras = [&settings = m_session.settings] { return settings.extras; };
    m_manager = new DownloadManager(std::move(options), DownloadWordsOf(m_session.text), this);
    m_panel = new DownloadPanel(m_session, *m_manager, window);
    m_panel->account = std::move(account);
    connect(m_panel, &DownloadPanel::status, this,
            [this](const QString& line) { Q_EMIT status(line, {}); });
    m_desktop = MakeDesktop(window);
    connect(m_desktop, &Desktop::openRequested, this, [this, window](const QString& target) {
        const std::string path = target.toStdString();
        // The path is captured by value because the answer may come after this handler has
        // returned.
        OpenExternally(m_session.settings.opener, path, window, [this, path](bool started) {
            if (!started) {
                Q_EMIT status(Q(Filled(m_session.text[Text::StatusNoFileManager],
                                       {platform::ShownPath(path)})),
                              {});
            }
        });
    });
    connect(m_manager, &DownloadManager::ended, this, [this](quint64 id) { RowEnded(id); });
    m_endsTimer = new QTimer(this);
    m_endsTimer->setSingleShot(true);
    connect(m_endsTimer, &QTimer::timeout, this, [this] { TellEnds(); });
    connect(m_manager, &DownloadManager::activity, this, [this](int running, double fraction) {
        // Waiting downloads count too: with 2 running and 3 waiting the launcher shows 5.
        m_desktop->SetProgress(
            {m_manager->Running() + m_manager->Waiting(), fraction, m_session.followNews});
        // Queued rows alone do not keep the machine awake; at least one download must be running.
        m_desktop->KeepAwake(running > 0);
    });
    MarkSavedVideos(
        m_results, m_session,
        [this](const std::string& key) { return m_manager->DownloadedBefore(key); },
        [this](const std::string& key) { return m_manager->SavedPathOf(key); });
    connect(m_manager, &DownloadManager::news, this,
            [this](ListNews what, int count, const QString& detail) {
                // The list is read while the window is still being built: its news is shown
                // once the window stands.
                QTimer::singleShot(
                    0, this,
                    [this, line = ListNewsText(m_session.text, what, count, detail.toStdString())] {
                        Q_EMIT status(Q(line), {});
                    });
            });
    // The login row is built after the list: the account it starts with is the session's.
    std::optional<GivenAccount> given;
    // Without a password no account is handed over, even if a user name is set.
    if (!m_session.account.password.empty()) {
        given = GivenAccount{m_session.account.user, m_session.account.password};
    }
    // Loading comes after the connections above, since news sent while the list is read would
    // otherwise reach no one.
    m_manager->Load(given);
    // The downloaders start once the window is on the screen: the first download then begins
    // at once, and the window's first drawing does not wait for a process to start.
    AfterFirstPaint(*window, *m_manager, [this] { m_manager->Warm(); });
}

// The panel works on the manager, which is a child of this object and goes only in QObject's
// destructor, so the panel has to be deleted before that.
ListMode::~ListMode()
{
    delete m_panel.data();
    delete m_desktop.data();
}

// Queued rows count as busy as well as running ones; an empty list is not busy.
bool ListMode::Busy() const
{
    return std::any_of(
        m_manager->Items().begin(), m_manager->Items().end(), [](const DownloadItem& item) {
            return item.state == DownloadState::Downloading || item.state == DownloadState::Queued;
        });
}

// Reports one ended row twice over: in the status line at once, and as an entry in m_ends, which
// TellEnds later turns into one notification for the whole burst. A row no longer in the model is
// passed over.
void ListMode::RowEnded(quint64 id)
{
    const DownloadItem* item = m_manager->Model().Find(id);
    if (item == nullptr) {
        return;
    }
    const UiText& text = m_session.text;
    FinishedRow end;
    end.title = item->title;
    if (item->state == DownloadState::Done) {
        const std::string folder = platform::FolderPart(item->savedPath);
        Q_EMIT status(Q(SavedText(text, platform::FileNamePart(item->savedPath), folder)),
                      Q(folder));
        end.saved = true;
        end.savedPath = item->savedPath;
        // The archive's answer for this video has changed, so the result list must ask for its
        // marks again.
        m_results.MarksChanged();
    } else {
        end.reason = PlainReason(text, item->cause, item->reason);
        Q_EMIT status(Q(Filled(text[Text::StatusRowFailed], {item->title, end.reason})), {});
    }
    if (!m_clock.isValid()) {
        m_clock.start();  // a steady clock: a wall clock set back would hold a burst for hours
    }
    const long long now = m_clock.elapsed();
    // An empty m_ends means a new burst: only its first row sets the start, while every row moves
    // the last end. Rows ending at 1000 and 1400 ms give 1000 and 1400.
    if (m_ends.empty()) {
        m_firstEndMs = now;
    }
    m_lastEndMs = now;
    m_ends.push_back(std::move(end));
    TellEnds();
}

// Called for each ended row and again by the timer; each call works out the wait afresh, so a call
// too early only sets the timer again.
void ListMode::TellEnds()
{
    if (m_ends.empty()) {
        return;
    }
    const bool more = m_manager->Running() + m_manager->Waiting() > 0;
    const long long wait = BurstWaitMs(m_firstEndMs, m_lastEndMs, m_clock.elapsed(), more);
    if (wait > 0) {
        // Starting a running timer restarts it, so one timeout at most is pending. A wait of 400
        // asks again after 400 ms; zero or less shows the notification now.
        m_endsTimer->start(static_cast<int>(wait));
        return;
    }
    // A row's end can get here while an earlier timeout is still pending.
    m_endsTimer->stop();
    const UiText& text = m_session.text;
    const BurstNotice notice =
        NoticeOf(m_ends, {Q(text[Text::NotifyDone]), Q(text[Text::NotifyFailed]),
                          Q(text[Text::NotifyManyDone]), Q(text[Text::NotifyManyFailed]),
                          Q(text[Text::NotifyAlsoFailed])});
    // Emptying the list ends the burst: the next row to end then sets a new start time, and no row
    // is told twice.
    m_ends.clear();
    m_desktop->Notify(notice.summary, notice.body, Q(notice.file), Q(notice.folder),
                      Q(text[Text::ActionOpenFile]), Q(text[Text::ActionShowInFolder]));
}
