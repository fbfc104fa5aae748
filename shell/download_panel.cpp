// SPDX-License-Identifier: MIT
#include "shell/download_panel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "download/download_manager.h"
#include "platform/files.h"
#include "platform/qt_text.h"
#include "shell/opener.h"
#include "shell/session.h"
#include "shell/source_choice.h"
#include "shell/status_text.h"
#include "shell/ui_text.h"

namespace {

/// The progress column as a bar, with the percentage in it.
class ProgressDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const int percent = index.data(DownloadListModel::kPercentRole).toInt();
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption has put the cell's text into the option. It is cleared so that this pass
        // draws the cell's background and selection alone; the text would otherwise show a second
        // time under the bar.
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter);
        QStyleOptionProgressBar bar;
        // Two pixels stay free on each side, so a cell of 100 by 20 holds a bar of 96 by 16 and
        // the selection colour shows around it.
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        // An unknown size shows an empty bar, never a busy one: nothing moves for nothing.
        bar.progress = std::max(percent, 0);
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.state = option.state | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

/// Titles of one series differ at their end: a cut title keeps its start and its end.
class TitleDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // QStyledItemDelegate calls this on its way to painting, so changing the option here is enough
    // and no paint of its own is needed. The elide mode is set after the base has filled the
    // option, replacing the one the view handed in.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

// A tree view that passes each request for a context menu to a callback, with the global position
// where the menu belongs. It knows nothing of the menu's entries; the panel supplies those.
class DownloadView final : public QTreeView {
public:
    DownloadView(QWidget* parent, std::function<void(const QPoint&)> menu)
        : QTreeView(parent), m_menu(std::move(menu))
    {
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QPoint at = event->globalPos();
        // A menu asked for by key has no useful pointer position, so it opens under the current
        // cell, or at the viewport's corner when there is no current row. visualRect speaks in
        // viewport coordinates, so the viewport has to do the mapping: the view's own origin lies
        // above the header.
        if (event->reason() != QContextMenuEvent::Mouse) {
            const QRect row = visualRect(currentIndex());
            at = viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint(0, 0));
        }
        m_menu(at);
    }

private:
    std::function<void(const QPoint&)> m_menu;
};

}  // namespace

void StretchTitle(QTreeView* view)
{
    // The title takes whatever room the other columns leave, as the window grows or shrinks;
    // the others keep the widths they were given or dragged to.
    view->header()->setStretchLastSection(false);
    // Section 0 must exist by now, so the view needs its model before this is called.
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

// Open and Show in folder are settled by the row's file before its state is looked at; the other
// actions by state alone. UpdateActions asks this to enable the entries, and Act asks it again for
// each row it opens, so a mixed selection skips the rows without a file.
bool Applies(const DownloadItem& item, RowAction action)
{
    if (action == RowAction::Open || action == RowAction::ShowInFolder) {
        return !FileOf(item).empty();
    }
    return ActionApplies(item.state, action);
}

DownloadListWords DownloadWordsOf(const UiText& text)
{
    DownloadListWords words;
    words.headers = {Q(text[Text::Title]),          Q(text[Text::ColumnSource]),
                     Q(text[Text::ColumnFormat]),   Q(text[Text::ColumnProgress]),
                     Q(text[Text::ColumnSize]),     Q(text[Text::ColumnSpeed]),
                     Q(text[Text::ColumnTimeLeft]), Q(text[Text::ColumnState])};
    // The words stand here without the names of their states, so a word's place in the list is
    // what ties it to a state. A new state needs its word at the matching place.
    words.states = {Q(text[Text::StateQueued]),      Q(text[Text::StateDownloading]),
                    Q(text[Text::StatePaused]),      Q(text[Text::StateFailed]),
                    Q(text[Text::StateDone]),        Q(text[Text::StateCancelled]),
                    Q(text[Text::StateNeedsAccount])};
    words.sizeOf = Q(text[Text::SizeOf]);
    // Only the language is captured, by value, since the function is called long after this one
    // has returned.
    words.sourceLabel = [language = text.language()](const std::string& source) {
        return Q(SourceLabel(source, language));
    };
    words.perSecond = Q(text[Text::PerSecond]);
    words.totalLine = Q(text[Text::TotalLine]);
    words.totalSpeed = Q(text[Text::TotalSpeed]);
    words.savedAt = Q(text[Text::SavedAt]);
    words.fileChanged = Q(text[Text::FileChanged]);
    words.waitsUntil = Q(text[Text::StateWaitsUntil]);
    words.converting = Q(text[Text::StateConverting]);
    words.convertedFrom = Q(text[Text::ConvertedFrom]);
    // This captures a copy of the whole UiText, not the reference passed in, for the words are
    // kept and used after the call.
    words.plainReason = [text](FailureCause cause, const std::string& raw) {
        return PlainReason(text, cause, raw);
    };
    return words;
}

std::string ListNewsText(const UiText& text, ListNews what, int count, const std::string& detail)
{
    // A negative count is taken as 0 before the cast; -1 cast straight to an unsigned type would
    // read as an enormous number of rows. The same n picks the plural form and fills the sentence,
    // so the two can't disagree.
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    switch (what) {
        case ListNews::SetAside:
            return Filled(text[Text::ListSetAside], {detail});
        case ListNews::FromOld:
            return Filled(text[Text::ListFromOld], {detail});
        case ListNews::Newer:
            return Filled(text[Text::ListNewer], {detail});
        case ListNews::Stuck:
            return Filled(text[Text::ListStuck], {detail});
        case ListNews::Dropped:
            return Filled(PluralForm(text[Text::ListDropped], n), {std::to_string(n)});
        case ListNews::SaveFailed:
            return Filled(text[Text::ListSaveFailed], {detail});
        case ListNews::SavedAgain:
            return text[Text::ListSavedAgain];
        case ListNews::Duplicates:
            return Filled(PluralForm(text[Text::ListDuplicates], n), {std::to_string(n)});
        case ListNews::WaitAccount:
            return Filled(PluralForm(text[Text::ListWaitAccount], n), {std::to_string(n), detail});
        case ListNews::ArchiveFailed:
            return Filled(text[Text::ListArchiveFailed], {detail});
        case ListNews::Parked:
            return Filled(PluralForm(text[Text::ListParked], n), {std::to_string(n), detail});
    }
    // Reached only by a value that none of the cases names. There is no default case, so a
    // compiler that checks switches over enums can point at a ListNews added without its sentence.
    return {};
}

// Builds the view, the labels, the actions and then the connections, in that order, since
// UpdateActions and UpdateTotals use them all without null checks. The manager's model must have
// its words already: the State and Size columns are measured from them here, once.
DownloadPanel::DownloadPanel(Session& session, DownloadManager& manager, QWidget* parent)
    : QWidget(parent), m_session(session), m_manager(manager)
{
    const UiText& text = m_session.text;
    setObjectName(QStringLiteral("downloadPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_view = new DownloadView(this, [this](const QPoint& at) { ShowMenu(at); });
    m_view->setObjectName(QStringLiteral("downloadList"));
    m_view->setAccessibleName(Q(text[Text::AccessibleDownloads]));
    // The model goes in before the column widths and the selection connections below: it gives the
    // header its sections, and setModel makes a new selection model. Setting another model later
    // would leave those connections on the old one.
    m_view->setModel(&m_manager.Model());
    m_view->setRootIsDecorated(false);
    // The view may now measure one row and take that height for the rest, which keeps long lists
    // quick. It holds only while every row is equally high.
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // SelectedIds relies on this: selectedRows reports a row only when all its columns are
    // selected.
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A view does not take ownership of its delegates, so the view is given as parent to delete
    // this one with it.
    m_view->setItemDelegateForColumn(download_column::Progress, new ProgressDelegate(m_view));
    // Widths in pixels, in column order. The loop reads one for each column up to Count, so a new
    // column needs its entry here. State and Size are measured anew below, and Title is stretched.
    const int widths[] = {170, 110, 48, 100, 140, 70, 60, 90};
    for (int c = 0; c < download_column::Count; ++c) {
        m_view->setColumnWidth(c, widths[c]);
    }
    // Every state's word whole, in either language.
    int stateWidth = widths[download_column::State];
    // Starting from the table's width, the column can only grow: a word 120 pixels wide asks for
    // 136 with its margin, while a short one changes nothing.
    for (const QString& state : m_manager.Model().Words().states) {
        stateWidth = std::max(stateWidth, m_view->fontMetrics().horizontalAdvance(state) + 16);
    }
    m_view->setColumnWidth(download_column::State, stateWidth);
    // The size as wide as its widest text, so that the title keeps the rest.
    m_view->setColumnWidth(
        download_column::Size,
        m_view->fontMetrics().horizontalAdvance(m_manager.Model().Words().sizeOf.arg(
            QStringLiteral("999 MB"), QStringLiteral("999 MB"))) +
            16);
    StretchTitle(m_view);
    m_view->setItemDelegateForColumn(download_column::Title, new TitleDelegate(m_view));
    m_view->header()->setSectionsClickable(true);
    m_view->header()->setSortIndicatorShown(false);
    // The view's own sorting stays off, so a header click does nothing but reach SortBy, which
    // also shows the indicator once the rows have really been sorted.
    connect(m_view->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortBy(column); });
    layout->addWidget(m_view, 1);

    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("downloadTotal"));
    m_total->setTextFormat(Qt::PlainText);
    m_details = new QLabel(this);
    m_details->setObjectName(QStringLiteral("downloadDetails"));
    // Titles, failure reasons and paths end up here. QLabel by default guesses whether a text is
    // markup; as plain text, a "<" in a title is shown as it is.
    m_details->setTextFormat(Qt::PlainText);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_details);
    layout->addWidget(m_total);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("downloadMenu"));
    struct Entry {
        RowAction action;
        Text label;
        QKeySequence key;
        const char* name;
    };
    // One line here makes an action whole: its menu place, its key, its object name and its slot
    // in m_actions. The order of the lines is the order of the menu, with separators put in by the
    // loop.
    const Entry entries[] = {
        {RowAction::Pause, Text::ActionPause, QKeySequence(Qt::Key_P), "pauseAction"},
        {RowAction::Resume, Text::ActionResume, QKeySequence(Qt::Key_R), "resumeAction"},
        {RowAction::Cancel, Text::ActionCancel, QKeySequence(Qt::Key_C), "cancelAction"},
        {RowAction::Retry, Text::ActionRetry, QKeySequence(Qt::Key_T), "retryAction"},
        {RowAction::Remove, Text::ActionRemove, QKeySequence(QKeySequence::Delete), "removeAction"},
        {RowAction::Open, Text::ActionOpenFile, QKeySequence(Qt::Key_Return), "openFileAction"},
        {RowAction::ShowInFolder, Text::ActionShowInFolder, QKeySequence(Qt::CTRL | Qt::Key_Return),
         "showInFolderAction"},
    };
    for (const Entry& entry : entries) {
        auto* action = new QAction(Q(text[entry.label]), this);
        action->setObjectName(QLatin1String(entry.name));
        action->setShortcut(entry.key);
        // Qt's default context is the whole window, where a bare P or Delete would reach the
        // downloads while another widget has the focus. With this one the keys work only when the
        // focus is in the list.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Copied out of the table, for the lambda below outlives it.
        const RowAction which = entry.action;
        connect(action, &QAction::triggered, this, [this, which] { Act(which); });
        // Being an action of the view, and not of the menu alone, is what makes the key work in
        // the list while the menu is closed.
        m_view->addAction(action);
        m_menu->addAction(action);
        m_actions[which] = action;
        if (which == RowAction::Remove) {
            // The history goes in one step, whatever is selected.
            m_removeFinished = new QAction(Q(text[Text::ActionRemoveFinished]), this);
            m_removeFinished->setObjectName(QStringLiteral("removeFinishedAction"));
            connect(m_removeFinished, &QAction::triggered, this, [this] { RemoveFinished(); });
            m_menu->addAction(m_removeFinished);
        }
        // This comes after the entry for finished rows has been added, so the second separator
        // falls below both removals.
        if (which == RowAction::Retry || which == RowAction::Remove) {
            m_menu->addSeparator();
        }
    }

    QAbstractItemModel* model = &m_manager.Model();
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActions(); });
    // The current row can move without the selection changing, as with Ctrl and an arrow key, and
    // the details line depends on both.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateActions(); });
    // Progress comes several times a second from every download: the actions and the total
    // line follow at most a few times a second, whatever the number of rows.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(250);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        UpdateActions();
        UpdateTotals();
    });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        // A running timer is left alone. Restarting it at each change would put the refresh off
        // for as long as changes keep coming closer than 250 ms; this way changes at 0, 100 and
        // 200 ms share one refresh at 250.
        if (!m_refresh.isActive()) {
            m_refresh.start();
        }
    });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, model](const QModelIndex&, int, int last) {
                // A row just asked for is seen at once, however long the list.
                m_view->scrollTo(model->index(last, 0));
                UpdateActions();
                UpdateTotals();
            });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        UpdateActions();
        UpdateTotals();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A list read at start shows what still runs or waits, not the history above it.
        m_showUnfinished = true;
        ShowUnfinished();
        UpdateActions();
        UpdateTotals();
    });
    // Act works on the selection, which a plain double click has just set to the clicked row.
    connect(m_view, &QTreeView::doubleClicked, this, [this] { Act(RowAction::Open); });
    // Rows already in the model send no signal, so the first state is worked out by hand.
    UpdateActions();
    UpdateTotals();
}

// Returns ids rather than row numbers, for rows can move or go while a question is open, and an id
// still finds its own row or none.
std::vector<std::uint64_t> DownloadPanel::SelectedIds() const
{
    std::vector<std::pair<int, std::uint64_t>> rows;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows()) {
        rows.emplace_back(index.row(), index.data(DownloadListModel::kIdRole).value<qulonglong>());
    }
    // The selection model promises no order, so the pairs are sorted by row. Rows 4 and 1 with ids
    // 17 and 23 come in as (4,17), (1,23) and leave as 23, 17.
    std::sort(rows.begin(), rows.end());
    std::vector<std::uint64_t> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) {
        ids.push_back(row.second);
    }
    return ids;
}

// The selection is read once, and all that follows works on those ids. Open and Show in folder are
// dealt with row by row and end here; Remove may stop to ask and go on later from the answer;
// whatever is left goes to the manager in a single call.
void DownloadPanel::Act(RowAction action)
{
    const std::vector<std::uint64_t> ids = SelectedIds();
    if (action == RowAction::Open || action == RowAction::ShowInFolder) {
        for (const std::uint64_t id : ids) {
            const DownloadItem* item = m_manager.Model().Find(id);
            if (item == nullptr || !Applies(*item, action)) {
                continue;
            }
            const std::string file = FileOf(*item);
            const std::string target =
                action == RowAction::Open ? file : platform::FolderPart(file);
            // The callback keeps its own copy of the target, so it can still name the path if the
            // answer comes after this loop has moved on.
            OpenExternally(m_session.settings.opener, target, this, [this, target](bool started) {
                if (!started) {
                    Q_EMIT status(Q(Filled(m_session.text[Text::StatusNoFileManager],
                                           {platform::ShownPath(target)})));
                }
            });
        }
        return;
    }
    if (action == RowAction::Remove) {
        // A running row would lose what it fetched, and a kept video is found through its row
        // alone: the user is asked before they go.
        std::vector<std::string> kept;
        std::size_t running = 0;
        for (const std::uint64_t id : ids) {
            const DownloadItem* item = m_manager.Model().Find(id);
            if (item == nullptr || !RemovalAsks(*item)) {
                continue;
            }
            // Rows are counted by what the question has to say of them: a running one only as a
            // number, any other through the path of its kept video.
            if (item->state == DownloadState::Downloading) {
                ++running;
            } else {
                kept.push_back(item->keptPath);
            }
        }
        if (running > 0 || !kept.empty()) {
            const UiText& text = m_session.text;
            std::string asked;
            // The question is put together from up to two parts. Two running rows and no kept
            // video give the running sentence for 2 and then RemoveAnyway; with a kept video too,
            // the question about kept videos takes the place of RemoveAnyway.
            if (running > 0) {
                asked = Filled(PluralForm(text[Text::RemoveRunning], running),
                               {std::to_string(running)}) +
                        " ";
            }
            if (!kept.empty()) {
                // A single kept video is named by its full path, several by the folder of the
                // first.
                const std::string where =
                    kept.size() == 1 ? kept.front() : platform::FolderPart(kept.front());
                asked += Filled(PluralForm(text[Text::RemoveKeptQuestion], kept.size()),
                                {std::to_string(kept.size()), platform::ShownPath(where)});
            } else {
                asked += text[Text::RemoveAnyway];
            }
            auto* question = new QMessageBox(QMessageBox::Question, QString(), Q(asked),
                                             QMessageBox::Yes | QMessageBox::No, this);
            question->setObjectName(kept.empty() ? QStringLiteral("removeRunningQuestion")
                                                 : QStringLiteral("removeKeptQuestion"));
            question->setTextFormat(Qt::PlainText);
            // open() returns at once, so the box has to live on after this method and delete
            // itself when closed.
            question->setAttribute(Qt::WA_DeleteOnClose);
            question->setWindowModality(Qt::WindowModal);
            // The ids are captured by value: the answer applies to the rows that were asked about,
            // even if the selection has changed by then. Anything but Yes, closing the box
            // included, leaves the rows in the list.
            connect(question, &QMessageBox::finished, this, [this, question, ids] {
                if (question->clickedButton() == question->button(QMessageBox::Yes)) {
                    m_manager.Act(RowAction::Remove, ids);
                    UpdateActions();
                }
            });
            question->open();
            // Nothing has been removed yet; without this return the manager would get the ids
            // before the user has answered.
            return;
        }
    }
    std::optional<GivenAccount> given;
    // The callback is a public member that may never have been set, and calling an empty
    // std::function throws. It can also return nothing, and the manager is then called without an
    // account.
    if ((action == RowAction::Resume || action == RowAction::Retry) && account) {
        given = account();
    }
    m_manager.Act(action, ids, given);
    // Called at once, so that the entries don't wait for the refresh timer.
    UpdateActions();
}

void DownloadPanel::RemoveFinished()
{
    // The ids are gathered before the manager is called, since removing rows while looping over
    // Items would change the list under the loop. These rows go straight to the manager, without
    // the question that Act may ask.
    std::vector<std::uint64_t> finished;
    for (const DownloadItem& item : m_manager.Model().Items()) {
        if (!IsUnfinished(item.state)) {
            finished.push_back(item.id);
        }
    }
    m_manager.Act(RowAction::Remove, finished);
    UpdateActions();
}

void DownloadPanel::SortBy(int column)
{
    bool ascending = true;
    // Click decides whether this click counts and writes the direction into ascending. When it
    // says no, the rows and the indicator both stay as they were.
    if (!m_sort.Click(column, m_manager.Model().rowCount() > 0, ascending)) {
        return;
    }
    m_manager.Model().sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_view->header()->setSortIndicatorShown(true);
    m_view->header()->setSortIndicator(column,
                                       ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void DownloadPanel::ShowUnfinished()
{
    // The list may be read before the window is shown or after. In the first case the reset ends
    // here with the flag still set, and showEvent calls again; in the second the reset scrolls
    // directly.
    if (!m_showUnfinished || !m_view->isVisible()) {
        return;  // a view not shown yet has no rows in view: it scrolls once it is
    }
    // Cleared even when no unfinished row is found, so that showing the panel again later does not
    // move a list the user has scrolled.
    m_showUnfinished = false;
    const int row = m_manager.Model().FirstUnfinishedRow();
    if (row >= 0) {
        m_view->scrollTo(m_manager.Model().index(row, 0), QAbstractItemView::PositionAtTop);
    }
}

void DownloadPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The view has its size once the window's layout has run.
    QTimer::singleShot(0, this, [this] { ShowUnfinished(); });
}

void DownloadPanel::UpdateActions()
{
    bool history = false;
    for (const DownloadItem& item : m_manager.Model().Items()) {
        history = history || !IsUnfinished(item.state);
    }
    // This entry looks at the whole list, not the selection, so it can be enabled with no row
    // selected.
    m_removeFinished->setEnabled(history);
    const std::vector<std::uint64_t> ids = SelectedIds();
    for (const auto& [action, entry] : m_actions) {
        // One fitting row is enough: if one of five selected rows can be paused, Pause is enabled,
        // and Act then passes on all five ids. With nothing selected every entry is disabled, and
        // its key with it.
        bool applies = false;
        for (const std::uint64_t id : ids) {
            const DownloadItem* item = m_manager.Model().Find(id);
            applies = applies || (item != nullptr && Applies(*item, action));
        }
        entry->setEnabled(applies);
    }
    // The selected row's details: why it failed, where it went, or that its file changed;
    // nothing when no row is selected.
    const DownloadItem* current = nullptr;
    // A row taken out of the selection with Ctrl and a click is still the current one, so being
    // current is not enough.
    if (const QModelIndex index = m_view->currentIndex();
        index.isValid() && m_view->selectionModel()->isRowSelected(index.row(), {})) {
        current =
            m_manager.Model().Find(index.data(DownloadListModel::kIdRole).value<qulonglong>());
    }
    QString details;
    // The first case that fits wins: a failed row shows its reason even if its file has also
    // changed on the server.
    if (current != nullptr && current->state == DownloadState::Failed) {
        details =
            Q(current->title + ": " + PlainReason(m_session.text, current->cause, current->reason));
    } else if (current != nullptr && current->state == DownloadState::Done) {
        details = m_manager.Model().Words().savedAt.arg(Q(platform::ShownPath(current->savedPath)));
        if (!current->convertedFrom.empty()) {
            details += QLatin1Char(' ') +
                       m_manager.Model().Words().convertedFrom.arg(Q(current->convertedFrom));
        }
    } else if (current != nullptr && current->changedOnServer) {
        details = m_manager.Model().Words().fileChanged;
    }
    m_details->setText(details);
    // An empty label is hidden, which gives its height back to the list.
    m_details->setVisible(!details.isEmpty());
}

void DownloadPanel::UpdateTotals()
{
    // The totals are added up from all rows at each call, so the cost grows with the list; for
    // progress changes the refresh timer keeps the calls apart.
    QString line = TotalLineText(m_manager.Model().Words(), TotalsOf(m_manager.Model().Items()));
    if (m_manager.ListUnsaved()) {
        line += Q(m_session.text[Text::ListUnsaved]);
    }
    m_total->setText(line);
}

void DownloadPanel::ShowMenu(const QPoint& global)
{
    // Progress may have changed a state up to 250 ms ago without a refresh yet, so the entries are
    // brought up to date before they are seen.
    UpdateActions();
    m_menu->popup(global);
}
