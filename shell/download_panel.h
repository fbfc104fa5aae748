// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "download/download_list.h"
#include "download/download_manager.h"
#include "search/list_sorting.h"

class QAction;
class QLabel;
class QMenu;
class QTreeView;
struct Session;

/// The download list's words in the user's language.
DownloadListWords DownloadWordsOf(const class UiText& text);
/// Whether the action applies to the row: its state's, and Open and Show in folder wherever
/// the row has a file, saved or kept.
bool Applies(const DownloadItem& item, RowAction action);
/// The first column of a list takes the room its view has.
void StretchTitle(QTreeView* view);
/// The status line's sentence for news of the list's file.
std::string ListNewsText(const class UiText& text, ListNews what, int count,
                         const std::string& detail);

/// The download list as it sits in the main window: the rows with a progress bar each, their
/// actions in a menu and on keys, and a line with the totals under them. Open and Show in
/// folder go to the desktop; the rest to the manager.
class DownloadPanel final : public QWidget {
    Q_OBJECT
public:
    DownloadPanel(Session& session, DownloadManager& manager, QWidget* parent);

    QLabel* TotalLine() const { return m_total; }
    /// The ids of the selected rows, top to bottom.
    std::vector<std::uint64_t> SelectedIds() const;
    /// Takes an action on the selected rows, as its menu entry does.
    void Act(RowAction action);
    QAction* ActionFor(RowAction action) const { return m_actions.at(action); }
    /// Removes every finished row (done or cancelled) from the list at once; the files stay.
    void RemoveFinished();
    /// Sorts the rows by a column, as a click on its header does: ascending, then each click
    /// on the same column the other way.
    void SortBy(int column);
    /// Before a resume, the rows that wait for the account are given it, when one is at hand.
    /// The account given in the window now, for Retry and Resume; nothing when none is.
    std::function<std::optional<GivenAccount>()> account;

Q_SIGNALS:
    /// A line for the main window's status line.
    void status(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateActions();
    /// Scrolls the first row that runs or waits to the top, once the list has been read.
    void ShowUnfinished();
    void UpdateTotals();
    void ShowMenu(const QPoint& global);

    Session& m_session;
    DownloadManager& m_manager;
    QTreeView* m_view = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_details = nullptr;
    QMenu* m_menu = nullptr;
    std::map<RowAction, QAction*> m_actions;
    QAction* m_removeFinished = nullptr;
    SortState m_sort;
    bool m_showUnfinished = false;
    QTimer m_refresh;
};
