// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "download/download_door.h"
#include "download/item_commands.h"
#include "search/result_model.h"
#include "search/search_session.h"
#include "shell/anchor_layout.h"
#include "shell/download_queue.h"
#include "shell/window_place.h"

class QCompleter;
class FilterPopup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class ListMode;
class LoginRow;
class LinkIntake;
class SearchRow;
class DownloadManager;
class DownloadPanel;
class QSplitter;
class ResultView;
class ThumbnailPreview;
class FollowsUi;
struct Session;

/// Korvana's main window: the source, the search row, the result list, the login row and the
/// status line. It runs the commands on the selected rows; searches, previews and downloads
/// run beside it and report back through queued calls.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    /// With a stand-in, window mode's downloads run as it is told instead of being fetched.
    explicit MainWindow(Session& session, DownloadStandIn standIn = {});
    ~MainWindow() override;

    /// Gives the window the size kept from the last run, on the screen's available area.
    void Place();

    // The commands, as the window's controls, keys and menu run them.
    /// Searches the search field's words with the chosen source and lists the new videos. The
    /// window keeps drawing meanwhile and holds back other input; Escape or closing the window
    /// cancels the search.
    /// With links, the words are addresses to list whatever the source.
    void RunSearch(bool links = false);
    /// Lists what a search of another time asks (a follow's): its source, words and filters
    /// become the chosen ones.
    void ShowSearch(const std::string& source, const std::string& words,
                    const SearchFilters& filters);
    FollowsUi& Follows() { return *m_follows; }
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
    DownloadManager* ListDownloads() const;
    DownloadPanel* Panel() const;
    /// A later start of Korvana handed its command line over: the window comes to the front,
    /// the addresses on it are listed, and an account on it fills the login row.
    void TakeLaterStart(const std::vector<std::string>& parameters);
    ResultView* List() const { return m_list; }
    /// The window's searches: their source, paging, filters and history.
    SearchSession& Searches() { return *m_searches; }
    bool FetchingPreview() const;
    /// The thumbnail window while it is open.
    QWidget* Thumbnail() const;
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
    void RouteEnter();
    void ShowItemMenu(const QPoint& global);
    /// A search asked for is under way: the window says so and holds back input.
    void SearchStarted();
    void SearchEnded(const SearchEnd& end);
    /// "More results" shows whether there is more to ask for.
    void UpdateMoreButton();
    void BatchEnded();
    /// Window mode's marks of videos saved before: the archive's.
    void MarkWindowModeSaves();
    void BuildDownloadList();
    /// The results and the download panel share the list's room, one above the other.
    void PutPanelBelowResults();
    /// Runs the downloads the door let in: the new ones, and those saved before when again.
    void LetIn(DoorVerdict verdict, bool again);
    /// Rows that wait for the account get the one in the login row, when it is ticked.
    void GiveAccount();
    void KeepWindowSize();
    /// The selected rows, top to bottom.
    std::vector<int> SelectedRows() const;
    bool HasRows() const;

    Session& m_session;
    ResultModel* m_results = nullptr;

    QComboBox* m_sourceChoice = nullptr;
    QPushButton* m_clearButton = nullptr;
    ResultView* m_list = nullptr;
    std::unique_ptr<LoginRow> m_login;
    QLabel* m_statusLabel = nullptr;
    std::string m_statusFolder;

    QMenu* m_itemMenu = nullptr;

    std::vector<std::pair<QWidget*, AnchorRecord>> m_anchors;
    QSize m_laidOut{800, 600};  ///< the size the controls were last placed for

    SearchSession* m_searches = nullptr;
    std::unique_ptr<SearchRow> m_row;
    LinkIntake* m_intake = nullptr;
    FollowsUi* m_follows = nullptr;
    FilterPopup* m_filterPopup = nullptr;
    QPushButton* m_moreButton = nullptr;
    QCompleter* m_completer = nullptr;

    ThumbnailPreview* m_preview = nullptr;

    DownloadQueue* m_downloads = nullptr;
    bool m_hiddenForBatch = false;

    ListMode* m_listMode = nullptr;
    QSplitter* m_splitter = nullptr;
    bool m_quitAnswered = false;
};
