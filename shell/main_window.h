// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "download/download_door.h"
#include "download/finish_burst.h"
#include "download/item_commands.h"
#include "search/result_model.h"
#include "search/search_session.h"
#include "shell/anchor_layout.h"
#include "shell/source_choice.h"

class QAction;
class QCheckBox;
class QCompleter;
class QStringListModel;
class FilterPopup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class DesktopBus;
class DownloadManager;
class DownloadPanel;
class DownloadQueue;
class QSplitter;
class QTimer;
struct NewDownload;
class ResultView;
class ThumbnailFetch;
struct Session;
struct ThumbnailResult;

/// Left edge of the login row for an inner window width: centred on its 573 pixels.
constexpr int LoginRowLeft(int innerWidth)
{
    return innerWidth / 2 - 286;
}

/// Where a window of inner size width x height goes so that it lies wholly in the area (its
/// frame included): as asked where it fits, else moved in, else made smaller, never below the
/// window's minimum.
Rect FitInArea(const Rect& asked, const Rect& area, int frameWidth, int frameHeight);

/// Korvana's main window: the source, the search row, the result list, the login row and the
/// status line. It runs the commands on the selected rows; searches, previews and downloads
/// run beside it and report back through queued calls.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(Session& session);
    ~MainWindow() override;

    /// Gives the window the size kept from the last run, on the screen's available area.
    void Place();

    // The commands, as the window's controls, keys and menu run them.
    /// Searches the search field's words with the chosen source and lists the new videos. The
    /// window keeps drawing meanwhile and holds back other input; Escape or closing the window
    /// cancels the search.
    void RunSearch();
    /// Asks the source of the last search for its next page (the same words, order and
    /// filters) and lists the videos that are new, as a repeated search does. Nothing happens
    /// while a search runs or when the source has said all.
    void MoreResults();
    /// The order and filters of the searches from the next one on; kept for the next runs too.
    /// The rows listed stay as they are.
    void ChooseFilters(const SearchFilters& filters);
    /// Opens the order and filters below the search field.
    void OpenFilters();
    FilterPopup* FilterChoices() const { return m_filterPopup; }
    /// Forgets every video received so far and empties the result list.
    void ClearResults();
    /// Sorts the rows by a column, as a click on its header does.
    void SortResultList(int column);
    /// Searches go to the source at position index of the drop-down from now on, and in the
    /// next runs too. The rows already listed stay.
    void ChooseSource(int index);
    /// Shows the topmost selected video's page in the browser.
    void OpenSelected();
    /// Fetches the topmost selected video's thumbnail beside the window and shows it in its
    /// own small window, with this one disabled while it is open.
    void PreviewSelected();
    /// Asks for a folder, then downloads every selected video into it.
    void DownloadSelected(DownloadFormat format);
    /// Downloads every selected video into folder, top to bottom; the window is hidden until
    /// they have run.
    void DownloadSelectedInto(DownloadFormat format, const std::string& folder);
    /// Opens the settings dialog over the window, and applies and keeps what it decides.
    void OpenSettings();
    /// The download mode, slots and days of history of the settings apply now: the download
    /// list is built, built afresh or dropped. While downloads run or wait they apply from the
    /// next start, and the status line says so.
    void TakeDownloadSettings();

    /// Replaces the status line; with a folder, a click on it shows that folder.
    void SetStatus(const std::string& text, const std::string& folder = {});
    std::string StatusText() const;

    ResultModel& Results() { return *m_results; }
    DownloadQueue& Downloads() { return *m_downloads; }
    /// In list mode: the download list's manager and its panel; none in window mode.
    DownloadManager* ListDownloads() const { return m_manager; }
    DownloadPanel* Panel() const { return m_panel; }
    /// A later start of Korvana handed its command line over: the window comes to the front,
    /// and an account on it fills the login row.
    void TakeLaterStart(const std::vector<std::string>& parameters);
    DesktopBus* Desktop() const { return m_bus; }
    ResultView* List() const { return m_list; }
    /// The window's searches: their source, paging, filters and history.
    SearchSession& Searches() { return *m_searches; }
    bool FetchingPreview() const { return m_fetch != nullptr; }
    /// The thumbnail window while it is open.
    QWidget* Thumbnail() const { return m_thumbnail.data(); }
    /// The settings changed under the window (the source's address, its key): the next
    /// search makes its back-end afresh.
    void SettingsChanged();
    Session& SessionState() { return m_session; }

Q_SIGNALS:
    /// A search has ended, its rows listed and its line shown (also when it failed or was
    /// cancelled).
    void searchEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildActions();
    void Anchor(QWidget* control, bool left, bool top, bool right, bool bottom);
    void LayOut();
    void RecentreLoginRow();
    void RouteEnter();
    void ShowItemMenu(const QPoint& global);
    /// A search asked for is under way: the window says so and holds back input.
    void SearchStarted();
    void SearchEnded(const SearchEnd& end);
    /// The funnel's mark and tool tip for the choices made.
    void ShowFilters();
    /// "More results" shows whether there is more to ask for.
    void UpdateMoreButton();
    /// The source's name as the drop-down shows it.
    std::string SourceLabel() const;
    void PreviewArrived(const ThumbnailResult& result);
    void BatchEnded();
    void BuildDownloadList();
    /// The results and the download panel share the list's room, one above the other.
    void PutPanelBelowResults();
    /// Runs the downloads the door let in: the new ones, and those saved before when again.
    void LetIn(DoorVerdict verdict, bool again);
    void ListRowEnded(quint64 id);
    /// Tells the desktop of the ends gathered once their burst is over.
    void TellEnds();
    /// Rows that wait for the account get the one in the login row, when it is ticked.
    void GiveAccount();
    void KeepWindowSize();
    /// The selected rows, top to bottom.
    std::vector<int> SelectedRows() const;
    bool HasRows() const;

    Session& m_session;
    std::vector<SourceChoice> m_sourceChoices;
    ResultModel* m_results = nullptr;

    QComboBox* m_sourceChoice = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QLineEdit* m_searchField = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    ResultView* m_list = nullptr;
    QCheckBox* m_loginToggle = nullptr;
    QLabel* m_userLabel = nullptr;
    QLineEdit* m_userField = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QLabel* m_statusLabel = nullptr;
    std::string m_statusFolder;

    QMenu* m_itemMenu = nullptr;

    std::vector<std::pair<QWidget*, AnchorRecord>> m_anchors;
    QSize m_laidOut{800, 600};  ///< the size the controls were last placed for

    SearchSession* m_searches = nullptr;
    FilterPopup* m_filterPopup = nullptr;
    QAction* m_filterAction = nullptr;
    QPushButton* m_moreButton = nullptr;
    QStringListModel* m_historyModel = nullptr;
    QCompleter* m_completer = nullptr;

    std::unique_ptr<ThumbnailFetch> m_fetch;
    QPointer<QWidget> m_thumbnail;

    DownloadQueue* m_downloads = nullptr;
    bool m_hiddenForBatch = false;

    DownloadManager* m_manager = nullptr;
    DownloadPanel* m_panel = nullptr;
    QSplitter* m_splitter = nullptr;
    DesktopBus* m_bus = nullptr;
    std::vector<FinishedRow> m_ends;  ///< the ends of the burst not told yet
    QElapsedTimer m_clock;
    long long m_firstEndMs = 0;
    long long m_lastEndMs = 0;
    QTimer* m_endsTimer = nullptr;
    bool m_quitAnswered = false;
};
