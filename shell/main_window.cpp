// SPDX-License-Identifier: MIT
#include "shell/main_window.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstring>

#include "download/download_door.h"
#include "download/download_manager.h"
#include "download/downloader_tools.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/qt_text.h"
#include "platform/stored_settings.h"
#include "shell/download_menu.h"
#include "shell/download_panel.h"
#include "shell/download_queue.h"
#include "shell/filter_popup.h"
#include "shell/follows_ui.h"
#include "shell/fonts.h"
#include "shell/link_intake.h"
#include "shell/list_mode.h"
#include "shell/login_row.h"
#include "shell/named.h"
#include "shell/opener.h"
#include "shell/resources/pixels.h"
#include "shell/result_view.h"
#include "shell/search_row.h"
#include "shell/session.h"
#include "shell/settings_dialog.h"
#include "shell/startup.h"
#include "shell/status_text.h"
#include "shell/thumbnail_preview.h"

namespace {

// In pixels. BuildControls takes it off the list's height and gives it to the status bar, so the
// two meet without a gap or an overlap.
constexpr int kStatusHeight = 22;

// Gathers the words the result model puts in its cells. The constructor calls it once, when it
// builds the model.
CellWords WordsOf(const UiText& text)
{
    CellWords words;
    words.seconds = text[Text::Seconds];
    words.typeCell = fixed_text::kTypeCell;
    words.german = text.language() == Language::German;
    words.approximateTip = text[Text::ApproximateDate];
    return words;
}

}  // namespace

// The order matters. The result model comes first because the search session and the marks of
// saved videos take it, the download mode is settled before BuildControls asks m_listMode whether
// to add the panel, and the preview needs the finished m_list. The filter on the whole application
// goes in last, since eventFilter reads m_row, m_completer and m_searches.
MainWindow::MainWindow(Session& session, DownloadStandIn standIn) : m_session(session)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromLatin1(fixed_text::kMainWindowTitle));
    resize(kMainWidth, kMainHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move((screen->size().width() - kMainWidth) / 2,
             (screen->size().height() - kMainHeight) / 2);
    }
    const UiText& text = m_session.text;
    m_results = new ResultModel(
        WordsOf(text),
        {Q(text[Text::Title]), Q(text[Text::Type]), Q(text[Text::Duration]), Q(text[Text::Rating]),
         Q(text[Text::DateAdded]), QString::fromLatin1(fixed_text::kIdHeader)},
        this);
    const Pixels icon = RowIconPixels();
    // The QImage only looks into the pixel buffer, with four bytes a pixel and so width * 4 bytes
    // a row (64 for a width of 16). QPixmap::fromImage makes its own picture of it, so the buffer
    // is needed for this statement alone.
    m_results->SetDecoration(QIcon(
        QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(icon.argb), icon.width,
                                  icon.height, qsizetype{icon.width} * 4, QImage::Format_ARGB32))));
    m_searches = new SearchSession(m_session.kept, *m_results, SearchHistoryPath(), this);
    connect(m_searches, &SearchSession::ended, this,
            [this](const SearchEnd& end) { SearchEnded(end); });
    // The queue is built in list mode too. TakeDownloadSettings can then go over to window mode
    // without building anything, and closeEvent can call CancelAll without asking which mode is
    // on.
    m_downloads = new DownloadQueue(m_session, this, std::move(standIn));
    connect(m_downloads, &DownloadQueue::status, this,
            [this](const QString& line, const QString& folder) {
                SetStatus(line.toStdString(), folder.toStdString());
            });
    connect(m_downloads, &DownloadQueue::idle, this, [this] { BatchEnded(); });
    connect(m_downloads, &DownloadQueue::saved, this, [this] { m_results->MarksChanged(); });
    // List mode needs both the setting and an empty listRefused. With a refusal the window runs in
    // window mode for now, although the setting still says list.
    if (m_session.settings.downloads.list && m_session.listRefused.empty()) {
        BuildDownloadList();
    } else {
        MarkWindowModeSaves();
    }

    // Has to follow the choice of mode above: it puts the panel below the results only when
    // m_listMode is already there.
    BuildControls();
    BuildActions();
    m_preview = new ThumbnailPreview(m_session, this, m_list);
    connect(m_preview, &ThumbnailPreview::status, this,
            [this](const QString& line) { SetStatus(line.toStdString()); });
    setMinimumSize(kMainMinimumWidth, kMainMinimumHeight);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // The views outlive this body for a moment: no mark may ask what is going.
    m_results->SetMarks({}, {}, {});
    // The filter goes before the members it reads, such as m_row, are destroyed. The child widgets
    // are deleted later still, by the base class.
    qApp->removeEventFilter(this);
    m_preview->Drop();
}

// Places everything for the build size, kMainWidth by kMainHeight, and records the anchors at the
// very end. The login row starts where the list area stops, so the list, or the splitter around
// it, must have its geometry first.
void MainWindow::BuildControls()
{
    const UiText& text = m_session.text;
    const int W = kMainWidth;
    const int H = kMainHeight;

    m_row = std::make_unique<SearchRow>(this, text, m_session.settings.source, *m_searches);
    // Both functions are asked when needed, so a change of the clipboard setting takes effect
    // without building the intake again.
    m_intake = new LinkIntake(
        this, m_row->Field(), [this] { RunSearch(true); },
        [this] { return m_session.settings.watchClipboard; });
    // The function collects the limit, the login and the list's manager at the moment a fetch asks
    // for them. m_login is still empty here and is made further down, so it must not be called
    // before BuildControls is through. In window mode the manager it hands over is null.
    m_follows = new FollowsUi(m_session, *this, *m_row->Field(), [this] {
        DownloadAsked base;
        base.maxResolution = m_session.settings.maxResolution;
        base.login = m_login->Ticked();
        base.user = m_login->User();
        base.password = m_login->Password();
        return FollowList::Fetching{base, ListDownloads()};
    });
    m_sourceChoice = m_row->Source();
    m_clearButton = m_row->ClearButton();
    m_filterPopup = m_row->Popup();
    m_completer = m_row->Completer();
    // Only the user's choice of source is news; setting the entry from the program is not.
    connect(m_sourceChoice, &QComboBox::activated, this,
            [this](int index) { ChooseSource(index); });
    connect(m_row->SettingsButton(), &QPushButton::clicked, this, [this] { OpenSettings(); });
    connect(m_row->FiltersAction(), &QAction::triggered, this, [this] { OpenFilters(); });
    connect(m_filterPopup, &FilterPopup::changed, this,
            [this](const SearchFilters& filters) { ChooseFilters(filters); });
    connect(m_row->SearchButton(), &QPushButton::clicked, this, [this] { RunSearch(); });
    connect(m_clearButton, &QPushButton::clicked, this, [this] { ClearResults(); });

    // The status line at the foot takes its height from the list.
    m_list = Named(new ResultView(this), "resultList", Q(text[Text::AccessibleResults]));
    m_list->setModel(m_results);
    // With a window 400 high and a field 25 high, the list gets 400 - 25 - 43 - 22 = 310 and ends
    // at 340. The login row then has 38 pixels before the status bar begins at 378.
    m_list->setGeometry(3, 30, W - 6, H - m_row->Field()->height() - 43 - kStatusHeight);
    m_list->ArrangeColumns(W);
    connect(m_list->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortResultList(column); });
    connect(m_list, &ResultView::menuRequested, this,
            [this](const QPoint& at) { ShowItemMenu(at); });
    connect(m_list, &ResultView::leftDoubleClicked, this, [this] { OpenSelected(); });

    // Only after the list has its geometry, which the splitter takes over.
    if (m_listMode != nullptr) {
        PutPanelBelowResults();
    }
    // The widget that fills the middle of the window: the splitter in list mode, else the list
    // itself. Only this one is anchored, because a list inside the splitter gets its size from the
    // splitter.
    QWidget* listArea = m_splitter != nullptr ? m_splitter : static_cast<QWidget*>(m_list);
    m_login = std::make_unique<LoginRow>(this, text, m_session.account,
                                         listArea->y() + listArea->height());

    // A status bar, so that screen readers know the role; its label carries the text. A click
    // on a line that names a folder shows the folder; Tab passes the line by.
    auto* status = Named(new QStatusBar(this), "mainStatus", Q(text[Text::AccessibleStatus]));
    status->setSizeGripEnabled(false);
    status->setGeometry(0, H - kStatusHeight, W, kStatusHeight);
    m_statusLabel = Named(new QLabel(status), "statusText");
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setFocusPolicy(Qt::NoFocus);
    m_statusLabel->installEventFilter(this);
    status->addWidget(m_statusLabel, 1);
    // Under the list, at the line's end, once a search has listed rows that a page may follow.
    m_moreButton = Named(new QPushButton(Q(text[Text::MoreResults]), status), "moreButton",
                         Q(text[Text::MoreResults]));
    m_moreButton->setAutoDefault(false);
    // A click leaves the focus in the field or the list, so Enter goes on doing what it did there.
    // The keyboard reaches the same action with Ctrl+M.
    m_moreButton->setFocusPolicy(Qt::NoFocus);
    m_moreButton->setToolTip(Q(text[Text::MoreResults]) + QStringLiteral(" (Ctrl+M)"));
    connect(m_moreButton, &QPushButton::clicked, this, [this] { MoreResults(); });
    status->addPermanentWidget(m_moreButton);
    m_moreButton->hide();

    m_list->setFont(KorvanaFont(true));
    m_row->Field()->setFocus(Qt::OtherFocusReason);

    // The flags are left, top, right and bottom. Anchor reads the geometry of each control as it
    // stands, so these calls must stay behind the last change of position or size above.
    Anchor(m_clearButton, false, true, true, false);
    Anchor(m_row->SearchButton(), false, true, true, false);
    Anchor(m_sourceChoice, true, true, false, false);
    Anchor(m_row->SettingsButton(), true, true, false, false);
    Anchor(m_row->Field(), true, true, true, false);
    Anchor(listArea, true, true, true, true);
    Anchor(status, true, false, true, false);
    // Their place from left to right is not left to the anchors: LayOut calls Recentre after it
    // has placed all anchored controls.
    for (QWidget* control : m_login->Controls()) {
        Anchor(control, true, false, false, false);
    }
}

void MainWindow::BuildActions()
{
    const UiText& text = m_session.text;
    // Makes an action that belongs to the window and works wherever the focus is in it. Without
    // addAction the shortcut would stay dead, as Qt listens only for actions that some widget
    // holds.
    const auto windowAction = [this](const QString& name, const QList<QKeySequence>& keys,
                                     auto slot) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    // Return and the keypad's Enter are separate keys in Qt, so both are named. Because a window
    // shortcut takes the key before the focused widget does, RouteEnter has to work out from the
    // focus what was meant.
    windowAction(QStringLiteral("enterAction"),
                 {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
                 [this] { RouteEnter(); });
    // Everything without the mouse: the search field, quitting, sorting by a column.
    windowAction(QStringLiteral("focusSearchAction"),
                 {QKeySequence(QStringLiteral("Ctrl+F")), QKeySequence(QStringLiteral("Ctrl+L"))},
                 [this] {
                     // Typing goes on from the words there, not over them.
                     m_row->Field()->setFocus(Qt::OtherFocusReason);
                     m_row->Field()->deselect();
                     m_row->Field()->end(false);
                 });
    windowAction(QStringLiteral("quitAction"), {QKeySequence(QStringLiteral("Ctrl+Q"))},
                 [this] { close(); });
    windowAction(QStringLiteral("moreAction"), {QKeySequence(QStringLiteral("Ctrl+M"))},
                 [this] { MoreResults(); });
    // Keys count from one and columns from zero: c = 2 makes sortAction3 on Ctrl+3. The loop stops
    // before the Id column, which has no key but can still be sorted with a click on its header.
    for (int c = 0; c < column::Id; ++c) {
        windowAction(QStringLiteral("sortAction%1").arg(c + 1),
                     {QKeySequence(QStringLiteral("Ctrl+%1").arg(c + 1))},
                     [this, c] { SortResultList(c); });
    }

    m_itemMenu = new QMenu(this);
    m_itemMenu->setObjectName(QStringLiteral("itemMenu"));
    const auto menuAction = [this](QMenu* menu, const QString& caption, const char* name,
                                   auto slot) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
    };
    // Open and Preview act on the selection, which an empty list has none of.
    menuAction(m_itemMenu, Q(text[Text::Open]), "openAction", [this] { OpenSelected(); });
    menuAction(m_itemMenu, Q(text[Text::Preview]), "previewAction", [this] { PreviewSelected(); });
    // The mode is passed as a function and not as a value, because TakeDownloadSettings can change
    // it while this menu lives on.
    AddDownloadMenu(
        m_itemMenu, text, [this](DownloadFormat format) { DownloadSelected(format); },
        [this] { return m_listMode != nullptr; });
}

// Records where a control sits relative to the build size, so it is right only while the window
// still has its build layout. The record is kept beside the control's pointer, which lets
// TakeDownloadSettings put another widget in the same place without measuring again.
void MainWindow::Anchor(QWidget* control, bool left, bool top, bool right, bool bottom)
{
    const QRect g = control->geometry();
    m_anchors.emplace_back(
        control, CaptureAnchor(static_cast<int>(m_anchors.size()), 0, left, top, right, bottom,
                               {g.x(), g.y(), g.width(), g.height()}, kMainWidth, kMainHeight));
}

// Moves every anchored control to where its record puts it at the present window size. m_laidOut
// remembers that size, and resizeEvent and showEvent compare against it to skip work that is
// already done.
void MainWindow::LayOut()
{
    m_laidOut = size();
    for (const auto& [control, record] : m_anchors) {
        const QRect g = control->geometry();
        const Rect placed =
            PlaceAnchored(record, {g.x(), g.y(), g.width(), g.height()}, width(), height());
        // A window smaller than a control's margins can give a negative extent; a width of -5
        // becomes 0 here.
        control->setGeometry(placed.x, placed.y, std::max(0, placed.width),
                             std::max(0, placed.height));
    }
    // Last, because it sets the login controls across the width anew, over what the loop gave
    // them.
    m_login->Recentre(width());
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The size a window has when it is first shown is its build size, not a resize by the
    // user, and a window manager that confirms the size it already has changes nothing; a
    // minimised window has no layout to pass, and gets one when it is restored.
    if (isVisible() && !isMinimized() && size() != m_laidOut) {
        LayOut();
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Resized while hidden (between the downloads of a batch, say): laid out now.
    if (size() != m_laidOut) {
        LayOut();
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Tests the flag and not the whole state, so a window that was both minimised and maximised
    // counts as restored too. LayOut runs without comparing sizes, since resizeEvent passes over
    // whatever happened while the window was minimised.
    if (event->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) &&
        !isMinimized()) {
        LayOut();
    }
}

// Starts from the size that KeepWindowSize stored when the window was last closed.
void MainWindow::Place()
{
    PlaceOnScreen(*this, m_session.settings.windowWidth, m_session.settings.windowHeight);
}

// Stores the size only when it is a real one and differs from the stored one, so closing a window
// nobody resized writes nothing.
void MainWindow::KeepWindowSize()
{
    const Settings& settings = m_session.settings;
    if (width() <= 0 || height() <= 0 ||
        (width() == settings.windowWidth && height() == settings.windowHeight)) {
        return;
    }
    m_session.kept.SetWindowSize(width(), height());
}

// Can run twice for one quit. With rows downloading or waiting, the first pass refuses the event
// and opens the question; yes sets m_quitAnswered and calls close() again, and the second pass
// goes straight on to the end. After a no the window stays, but a search that was running has been
// cancelled all the same.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // A running search is cancelled, not awaited: the window closes at once.
    m_searches->Cancel();
    DownloadManager* manager = m_listMode != nullptr ? &m_listMode->Manager() : nullptr;
    if (manager != nullptr && manager->Running() + manager->Waiting() > 0 && !m_quitAnswered) {
        // One question; yes keeps them queued for the next run.
        event->ignore();
        // open() returns at once, so the answer comes long after this event was ignored. That is
        // why the lambda has to call close() itself.
        auto* question = new QMessageBox(
            QMessageBox::Question, QString::fromLatin1(fixed_text::kMainWindowTitle).trimmed(),
            Q(Filled(m_session.text[Text::QuitWhileDownloading],
                     {std::to_string(manager->Running()), std::to_string(manager->Waiting())})),
            QMessageBox::Yes | QMessageBox::No, this);
        question->setObjectName(QStringLiteral("quitQuestion"));
        question->setTextFormat(Qt::PlainText);
        question->setAttribute(Qt::WA_DeleteOnClose);
        question->setWindowModality(Qt::WindowModal);
        connect(question, &QMessageBox::finished, this, [this, question, manager] {
            if (question->clickedButton() == question->button(QMessageBox::Yes)) {
                // Set before close(), or the second pass would ask again while the manager still
                // counts rows.
                m_quitAnswered = true;
                manager->Suspend();
                close();
            }
        });
        question->open();
        return;
    }
    m_downloads->CancelAll();
    m_preview->Drop();
    KeepWindowSize();
    // Comes after the search, the queue and the preview were told to stop, since search requests
    // carry the workspace's path.
    if (!m_session.keepWorkspace) {
        m_session.workspace.Remove();
    }
    event->accept();
    // Ends the event loop outright, even if other windows are still open.
    QCoreApplication::exit(0);
}

// Sees the events of every object in the application and swallows one by returning true. It does
// three jobs in a fixed order: a click on the status line, Down in the search field, and the block
// on input during a search. As the status line comes first, a folder named there can be opened
// even while a search runs.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_statusLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_statusFolder.empty()) {
        // A copy, because SetStatus may have replaced m_statusFolder by the time the opener
        // answers.
        const std::string folder = m_statusFolder;
        OpenExternally(m_session.settings.opener, folder, this, [this, folder](bool started) {
            if (!started) {
                SetStatus(Filled(m_session.text[Text::StatusNoFileManager],
                                 {platform::ShownPath(folder)}));
            }
        });
        return true;
    }
    // Arrow keys can arrive with the keypad flag set, so that flag is masked out; Shift+Down or
    // Ctrl+Down still go to the field. While the completer's popup is open, Down belongs to its
    // suggestions, and without rows there is no first row to go to.
    if (watched == m_row->Field() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        (static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        !m_searches->Running() && !m_completer->popup()->isVisible() && HasRows()) {
        // From the words down to the videos they found: the first row, selected.
        const QModelIndex first = m_results->index(0, 0);
        m_list->setFocus(Qt::TabFocusReason);
        m_list->setCurrentIndex(first);
        // ClearAndSelect leaves exactly this row selected, whatever was selected before.
        m_list->selectionModel()->select(
            first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list->scrollTo(first);
        return true;
    }
    // Qt also sends keys and clicks through window objects that are not widgets, and the cast
    // below would be wrong for those. They may pass here, since the same input is stopped when it
    // reaches the widget.
    if (!m_searches->Running() || !watched->isWidgetType()) {
        return false;
    }
    // While a search runs the window keeps drawing but takes no clicks or keys, except
    // Escape, which cancels the search.
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            break;
        default:
            return false;
    }
    // Dialogs, progress windows and popups are windows of their own and stay usable during a
    // search; only input to this window's widgets is swallowed.
    if (static_cast<QWidget*>(watched)->window() != this) {
        return false;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_searches->Cancel();
    }
    return true;
}

// Text and folder are set together, so a line without a folder also ends the link of the line
// before it. SetStatus({}) clears both and brings back the plain arrow.
void MainWindow::SetStatus(const std::string& text, const std::string& folder)
{
    m_statusLabel->setText(Q(text));
    m_statusFolder = folder;
    m_statusLabel->setCursor(folder.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_statusLabel->setAccessibleName(Q(text));
    // Screen readers announce the line when it changes, as they do a status bar's.
    QAccessibleEvent changed(m_statusLabel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

std::string MainWindow::StatusText() const
{
    return m_statusLabel->text().toStdString();
}

bool MainWindow::HasRows() const
{
    return m_results->rowCount() > 0;
}

// Returns row numbers in ascending order, each once. Ranges 4 to 5, 1 to 2 and 4 to 4 give 1, 2,
// 4, 5. OpenSelected and PreviewSelected rely on the order when they take the front as the topmost
// row.
std::vector<int> MainWindow::SelectedRows() const
{
    std::vector<int> rows;
    // The selection is kept as ranges, so this costs what is selected, not the whole list.
    for (const QItemSelectionRange& range : m_list->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            rows.push_back(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Decides by the focus what Enter means. With the focus elsewhere, in a login field for instance,
// it does nothing.
void MainWindow::RouteEnter()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == m_row->Field() || focus == m_row->SearchButton()) {
        RunSearch();
    } else if (focus == m_list) {
        OpenSelected();
    } else if (focus == m_clearButton) {
        ClearResults();
    }
}

void MainWindow::ShowItemMenu(const QPoint& global)
{
    if (!SelectedRows().empty()) {
        // One pixel up and to the left puts the pointer just inside the menu's corner: a click at
        // (100, 50) asks for the menu at (99, 49).
        m_itemMenu->popup(global - QPoint(1, 1));
    }
}

// Searches for the words as they stand in the field; links marks them as addresses. When Start
// refuses, neither the status line nor the cursor changes, because no end would follow to set them
// back.
void MainWindow::RunSearch(bool links)
{
    SearchRequest request{m_row->Field()->text().toStdString(), m_session.workspace.Path(),
                          m_session.workspace.PayloadChecker()};
    request.links = links;
    if (m_searches->Start(std::move(request))) {
        // The search is under way: offering its own words again would only cover the rows.
        m_completer->popup()->hide();
        SearchStarted();
    }
}

// Runs a search given from outside the search row, as if the user had set it up there. It does
// nothing while another search runs. The filters' note that they count from the next search is
// replaced as soon as that search starts.
void MainWindow::ShowSearch(const std::string& source, const std::string& words,
                            const SearchFilters& filters)
{
    if (m_searches->Running()) {
        return;
    }
    if (source != m_session.settings.source) {
        // ShowSource changes the entry from the program, which does not call ChooseSource, so the
        // steps taken there are repeated here.
        m_session.kept.SetSource(source);
        m_row->ShowSource(source, m_session.text.language());
        m_searches->SourceChanged();
    }
    ChooseFilters(filters);
    m_row->Field()->setText(Q(words));
    RunSearch(source == "links");
}

// Asks for the page after the rows already listed. The request's words stay empty because the
// search session still has them, and SearchStarted reads them from there. Ctrl+M comes here even
// when the button is hidden, so it is More that decides whether there is anything to ask.
void MainWindow::MoreResults()
{
    if (m_searches->More(
            SearchRequest{{}, m_session.workspace.Path(), m_session.workspace.PayloadChecker()})) {
        SearchStarted();
    }
}

// The shared start of a new search and of a further page. Qt stacks override cursors, so each call
// here needs exactly one SearchEnded, or the busy cursor would stay.
void MainWindow::SearchStarted()
{
    SetStatus(SearchingText(m_session.text, m_row->LabelOf(m_session.settings.source),
                            m_searches->Words()));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    UpdateMoreButton();
}

// Gives the cursor back before anything else, whether the end carries an error or a tally. The
// follows are told next, and searchEnded goes out last, when the window already shows the result.
void MainWindow::SearchEnded(const SearchEnd& end)
{
    QApplication::restoreOverrideCursor();
    SetStatus(SearchEndText(m_session.text, end.error, end.tally, end.words));
    UpdateMoreButton();
    m_follows->SearchEnded();
    Q_EMIT searchEnded();
}

// Three separate answers: the button is visible while there is a search to follow on from, enabled
// only when none runs and a page can be asked for, and its label says whether more is expected.
// Whatever starts, ends or resets paging has to call this.
void MainWindow::UpdateMoreButton()
{
    m_moreButton->setVisible(m_searches->Following());
    m_moreButton->setEnabled(!m_searches->Running() && m_searches->CanAskForMore());
    m_moreButton->setText(
        Q(m_session.text[m_searches->SaysMore() ? Text::MoreResults : Text::NoMoreResults]));
}

// Only sets the filters for the next search; the rows on show stay as they are. When the session
// answers false, the popup, the row and the status line are left alone.
void MainWindow::ChooseFilters(const SearchFilters& filters)
{
    if (!m_searches->ChooseFilters(filters)) {
        return;
    }
    m_filterPopup->Show(filters);
    m_row->ShowFilters(m_session.text);
    SetStatus(m_session.text[Text::FiltersNextSearch]);
}

void MainWindow::OpenFilters()
{
    if (m_searches->Running()) {
        return;
    }
    m_filterPopup->Offer(m_session.text, m_searches->Abilities());
    m_filterPopup->Show(m_searches->Filters());
    // The popup opens at the field's lower left corner: a field 25 high at (100, 80) on the screen
    // gives (100, 105).
    m_filterPopup->OpenAt(m_row->Field()->mapToGlobal(QPoint(0, m_row->Field()->height())));
}

void MainWindow::SettingsChanged()
{
    m_searches->SettingsChanged();
    UpdateMoreButton();
}

void MainWindow::ClearResults()
{
    m_results->Clear();
    // The rows a further page would have followed are gone, so paging ends with them.
    m_searches->EndPaging();
    UpdateMoreButton();
    SetStatus({});
}

// Both header clicks and the Ctrl+digit keys end here; a column outside the table is ignored.
void MainWindow::SortResultList(int column)
{
    if (column < 0 || column >= column::Count) {
        return;
    }
    m_results->SortBy(column);
    // The header shows the list's order, also after a click that could not sort.
    const SortState& sort = m_results->Sorting();
    // A last column below zero means that nothing is sorted, and then the header shows no arrow.
    m_list->header()->setSortIndicatorShown(sort.LastColumn() >= 0);
    m_list->header()->setSortIndicator(
        sort.LastColumn(), sort.LastAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void MainWindow::ChooseSource(int index)
{
    const SourceChoice* choice = m_row->ChoiceAt(index);
    // The combo box also reports a choice when the same entry is picked again. Returning here
    // keeps the session from being told of a change of source that did not happen.
    if (choice == nullptr || choice->source == m_session.settings.source) {
        return;
    }
    m_session.kept.SetSource(choice->source);
    m_searches->SourceChanged();
    UpdateMoreButton();
}

// Opens only the topmost row, however many are selected.
void MainWindow::OpenSelected()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        return;
    }
    SetStatus({});
    // A copy, since the opener answers later and the rows may be others by then.
    const std::string url(m_results->Record(rows.front()).url);
    const auto refused = [this, url] {
        // The address is put where the user can still use it.
        QGuiApplication::clipboard()->setText(Q(url));
        SetStatus(NoBrowserText(m_session.text, url));
    };
    // Checked before any program is started, so an address that is not one for a browser ends on
    // the clipboard and never reaches the opener.
    if (!IsBrowserAddress(url)) {
        refused();
        return;
    }
    OpenExternally(m_session.settings.opener, url, this, [refused](bool started) {
        if (!started) {
            refused();
        }
    });
}

void MainWindow::PreviewSelected()
{
    if (const std::vector<int> rows = SelectedRows(); !rows.empty()) {
        m_preview->Fetch(m_results->Record(rows.front()));
    }
}

// Both ways lead to DownloadSelectedInto: at once with the folder from the settings, or after the
// chooser is answered. In the second case the selected rows are read only when the answer comes.
void MainWindow::DownloadSelected(DownloadFormat format)
{
    SetStatus({});
    if (const std::string& folder = m_session.settings.saveFolder; !folder.empty()) {
        // The folder chosen in the settings, with no question: one that went or cannot be
        // written to is said, in either mode, before anything downloads for nothing.
        if (const int error = platform::FolderWriteError(folder); error != 0) {
            SetStatus(Filled(m_session.text[Text::FolderUnwritable],
                             {platform::ShownPath(folder), std::strerror(error)}));
            return;
        }
        DownloadSelectedInto(format, folder);
        return;
    }
    QString start = Q(m_session.settings.lastFolder);
    // The last folder is stored with the slash added below. "/home/v/" becomes "/home/v", while a
    // lone "/" is kept by the test on the length.
    while (start.size() > 1 && start.endsWith(QLatin1Char('/'))) {
        start.chop(1);
    }
    auto* chooser = new QFileDialog(this, Q(m_session.text[Text::SelectDirectory]), start);
    chooser->setObjectName(QStringLiteral("folderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QDialog::finished, this, [this, chooser, format](int result) {
        const QStringList chosen = chooser->selectedFiles();
        // The test for an empty name also covers folder.back() below, which must not be called on
        // an empty string.
        if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
            raise();
            activateWindow();
            return;
        }
        std::string folder = chosen.front().toStdString();
        // Gives each chosen folder one form: "/data/v" becomes "/data/v/", and "/" stays as it is.
        if (folder.back() != '/') {
            folder += '/';
        }
        DownloadSelectedInto(format, folder);
    });
    chooser->open();
}

// Takes the selected videos to the download in two steps. Ask reports a folder error and the
// videos downloaded before, and Let, called through LetIn, hands them over. A question to the user
// can therefore stand between the two.
void MainWindow::DownloadSelectedInto(DownloadFormat format, const std::string& folder)
{
    // The cast gives both branches the common base type; the manager and the queue have no other
    // type in common for the conditional.
    DownloadRunner& runner =
        m_listMode != nullptr ? static_cast<DownloadRunner&>(m_listMode->Manager()) : *m_downloads;
    DownloadAsked asked;
    asked.folder = folder;
    asked.format = format;
    asked.maxResolution = m_session.settings.maxResolution;
    asked.login = m_login->Ticked();
    asked.user = m_login->User();
    asked.password = m_login->Password();
    std::vector<VideoRef> videos;
    for (const int row : SelectedRows()) {
        const RecordView record = m_results->Record(row);
        videos.push_back({SourceOfRecord(record, m_session.settings.source), std::string(record.id),
                          std::string(record.url), std::string(record.title)});
    }
    DoorVerdict verdict = DownloadDoor(runner).Ask(videos, asked);
    if (verdict.folderError != 0) {
        SetStatus(Filled(m_session.text[Text::FolderUnwritable],
                         {platform::ShownPath(folder), std::strerror(verdict.folderError)}));
        return;
    }
    // Only now, so that a folder the door found an error with is not offered as the start of the
    // next chooser.
    m_session.kept.SetLastFolder(folder);
    if (videos.empty()) {
        return;  // the folder is remembered all the same
    }
    // Before the videos are let in, so that the list's manager already has the account the login
    // row shows.
    GiveAccount();
    if (verdict.again.empty()) {
        LetIn(std::move(verdict), false);
        return;
    }
    // Videos downloaded before are queued again only when the user says so.
    auto* question = new QMessageBox(
        QMessageBox::Question, QString::fromLatin1(fixed_text::kMainWindowTitle).trimmed(),
        Q(Filled(m_session.text[Text::AskDownloadAgain], {std::to_string(verdict.again.size())})),
        QMessageBox::Yes | QMessageBox::No, this);
    question->setObjectName(QStringLiteral("downloadAgainQuestion"));
    question->setTextFormat(Qt::PlainText);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    // The lambda's captures are constant, so a verdict held directly could not be moved out of it.
    // Through the shared pointer it can, once, when the question is answered.
    auto shared = std::make_shared<DoorVerdict>(std::move(verdict));
    connect(question, &QMessageBox::finished, this, [this, question, shared] {
        // Anything but yes counts as no, closing the box included. LetIn is called in either case,
        // and only its second argument differs.
        LetIn(std::move(*shared), question->clickedButton() == question->button(QMessageBox::Yes));
    });
    question->open();
}

void MainWindow::LetIn(DoorVerdict verdict, bool again)
{
    if (m_listMode == nullptr) {
        // The window is away while the batch runs, also for a batch of none: each progress
        // window is the one to act on.
        m_hiddenForBatch = true;
        hide();
        // Only after the flag is set and the window hidden: if the queue reports idle during this
        // call, BatchEnded would otherwise ignore it and the window would stay away.
        DownloadDoor(*m_downloads).Let(std::move(verdict), again);
        return;
    }
    const std::size_t count = DownloadDoor(m_listMode->Manager()).Let(std::move(verdict), again);
    // With nothing queued, the status line stays as it was.
    if (count > 0) {
        SetStatus(
            Filled(PluralForm(m_session.text[Text::StatusQueued], count), {std::to_string(count)}));
    }
}

// Brings the window back after a batch. It acts only if LetIn hid the window, so an idle queue
// does not pull the window to the front at other times.
void MainWindow::BatchEnded()
{
    if (!m_hiddenForBatch) {
        return;
    }
    m_hiddenForBatch = false;
    show();
    raise();
    activateWindow();
    // Back where the user chose the videos.
    m_list->setFocus(Qt::OtherFocusReason);
}

// Opens the dialog and returns; the work is done when it finishes. The choice made then is
// compared with the one from before, and only groups of settings that differ are stored and acted
// on.
void MainWindow::OpenSettings()
{
    Settings& settings = m_session.settings;
    const DownloaderChoice before = ChoiceOf(settings);
    const std::optional<std::string> version = m_session.DownloaderVersion();
    auto* dialog = new SettingsDialog(this, m_session.text, before, version.value_or(""),
                                      BasePython(settings.python, PrivateDownloaderFolder()),
                                      settings.packageIndex);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!version) {
        // Start-up's probe has not answered yet: the dialog asks on its own, beside it.
        dialog->AskVersion();
    }
    connect(dialog, &QDialog::finished, this, [this, dialog, before](int result) {
        // Taken without its interpreter: the status line says what is missing, last.
        const std::string missing = result == QDialog::Accepted ? dialog->Missing() : "";
        DownloaderChoice after = dialog->Chosen();
        if (result != QDialog::Accepted) {
            // An update that succeeded is used even when the rest is not taken.
            after = before;
            if (!dialog->UpdatedPython().empty()) {
                after.python = dialog->UpdatedPython();
            }
        }
        // Nothing to store, so the searches and the download list are not disturbed either.
        if (after == before) {
            if (!missing.empty()) {
                SetStatus(missing);
            }
            return;
        }
        platform::KeptSettings& kept = m_session.kept;
        if (after.python != before.python) {
            // The dialog asked the interpreter it was given for its version already.
            m_session.KnowVersion(dialog->Version());
            kept.SetPython(after.python);
        }
        if (after.cookies != before.cookies) {
            kept.SetCookies(after.cookies);
        }
        if (after.saveFolder != before.saveFolder) {
            kept.SetSaveFolder(after.saveFolder);
        }
        // These four are stored as a group: a change to the clipboard setting alone writes the
        // other three again with the values they had.
        if (after.maxResolution != before.maxResolution || after.extras != before.extras ||
            after.watchClipboard != before.watchClipboard ||
            after.followHours != before.followHours) {
            kept.SetMaxResolution(after.maxResolution);
            kept.SetExtras(after.extras);
            kept.SetWatchClipboard(after.watchClipboard);
            kept.SetFollowHours(after.followHours);
            m_follows->SetInterval(after.followHours);
        }
        if (after.downloads != before.downloads || after.historyDays != before.historyDays ||
            after.archive != before.archive) {
            kept.SetDownloads(after.downloads);
            kept.SetHistoryDays(after.historyDays);
            kept.SetArchive(after.archive);
            // After the three setters, because it reads the settings from the session, and a list
            // built afresh takes that session too.
            TakeDownloadSettings();
        }
        m_searches->SourceChanged();
        // TakeDownloadSettings may just have written its own line, which this one has to replace.
        if (!missing.empty()) {
            SetStatus(missing);
        }
    });
    dialog->OfferClearHistory([this] { m_searches->ClearHistory(); });
    dialog->open();
}

// Moves the list into a new splitter, with the panel under it. The list needs its geometry in the
// window beforehand, because the splitter takes that over and the list's position then counts from
// the splitter. A height of 500 is split into 300 and 200.
void MainWindow::PutPanelBelowResults()
{
    // The download list sits below the results; the two share the room as the user drags.
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("listSplitter"));
    m_splitter->setGeometry(m_list->geometry());
    // Neither part can be dragged away to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_listMode->Panel());
    m_splitter->setSizes({m_splitter->height() * 3 / 5, m_splitter->height() * 2 / 5});
}

// Brings the running window in line with the stored download settings. From window to window there
// is nothing to do. From list to window the list is taken down, from window to list it is built,
// and from list to list it is both, so that the new settings count.
void MainWindow::TakeDownloadSettings()
{
    const Settings& settings = m_session.settings;
    const UiText& text = m_session.text;
    const bool list = m_listMode != nullptr;
    if (!settings.downloads.list && !list) {
        return;  // window mode stays; its history days are the list's, read when it is built
    }
    // A mode changes only while nothing runs or is about to: those go on as they began. Rows
    // that wait for a password stay in the list's file for its next start.
    if (list ? m_listMode->Busy() : m_downloads->Busy()) {
        SetStatus(text[Text::DownloadsNextStart]);
        return;
    }
    if (list) {
        // The list is dropped whole (its file keeps it) and, in list mode, built afresh with
        // the new number of slots and days of history.
        const QRect area = m_splitter->geometry();
        // The list has to leave the splitter before the splitter is deleted, as that deletes its
        // children. Qt hides a widget that gets a new parent, hence the show() below.
        m_list->setParent(this);
        m_list->setGeometry(area);
        m_list->show();
        // Only the pointer changes. The record describes the area in the window, which is the same
        // for the list and the splitter.
        for (auto& [control, record] : m_anchors) {
            if (control == m_splitter) {
                control = m_list;
            }
        }
        MarkWindowModeSaves();  // in place of the list's, which ask its manager
        delete m_listMode;      // the panel with it
        // Cleared at once, because the rest of the window takes this pointer as the sign that list
        // mode is on.
        m_listMode = nullptr;
        delete m_splitter;
        m_splitter = nullptr;
    }
    if (settings.downloads.list) {
        // The list is claimed only when coming from window mode; one that is being rebuilt was in
        // use already. With no claimList set there is nothing to ask. If the claim fails, nothing
        // has been built and window mode goes on.
        if (!list && m_session.claimList && !m_session.claimList()) {
            SetStatus(text[Text::DownloadsListTaken]);
            return;
        }
        BuildDownloadList();
        // Read before the list moves into the splitter, as its geometry no longer refers to the
        // window after that.
        const QRect area = m_list->geometry();
        PutPanelBelowResults();
        m_splitter->setGeometry(area);
        m_splitter->setSizes({area.height() * 3 / 5, area.height() * 2 / 5});
        for (auto& [control, record] : m_anchors) {
            if (control == m_list) {
                control = m_splitter;
            }
        }
        // A child made after its window is on the screen stays hidden until it is shown; at
        // start-up the window's own show() takes care of it.
        m_splitter->show();
    }
    SetStatus(text[settings.downloads.list ? Text::DownloadsNowList : Text::DownloadsNowWindow]);
}

// Lets the marks ask the queue, which lives as long as the window does. They therefore stay valid
// when the list and its manager are deleted.
void MainWindow::MarkWindowModeSaves()
{
    MarkSavedVideos(
        *m_results, m_session,
        [this](const std::string& key) { return m_downloads->DownloadedBefore(key); },
        [this](const std::string& key) { return m_downloads->SavedPathOf(key); });
}

// The constructor calls this before the login row exists, so the lambda looks up m_login only when
// the list asks for an account.
void MainWindow::BuildDownloadList()
{
    m_listMode = new ListMode(m_session, *m_results, this, [this] { return m_login->Given(); });
    connect(m_listMode, &ListMode::status, this,
            [this](const QString& line, const QString& folder) {
                SetStatus(line.toStdString(), folder.toStdString());
            });
}

// Takes over what a further start of the program was given. A lone --check-follows only starts the
// check; anything else also brings the window to the front, even with no addresses or account
// among the parameters.
void MainWindow::TakeLaterStart(const std::vector<std::string>& parameters)
{
    if (parameters == std::vector<std::string>{"--check-follows"}) {
        m_follows->CheckNow();  // the window stays as it is: the check was not asked of it
        return;
    }
    // A later start's addresses are listed; its account fills the login row as its own.
    if (const std::optional<std::string> links = LinksOfParameters(parameters)) {
        m_intake->Take(Q(*links));
    }
    const Account account = AccountFromParameters(parameters);
    if (!account.user.empty() || !account.password.empty()) {
        // Fill also ticks the row, and GiveAccount passes an account on only when it is ticked, so
        // the order of the two counts.
        m_login->Fill(account.user, account.password);
        GiveAccount();
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);  // a maximised window stays so
    show();
    raise();
    activateWindow();
}

// Hands the ticked account to the list's manager. In window mode there is no manager to tell, and
// the login travels with each request in DownloadAsked.
void MainWindow::GiveAccount()
{
    if (m_listMode != nullptr && m_login->Ticked()) {
        m_listMode->Manager().GiveAccount(m_login->User(), m_login->Password());
    }
}

// Null in window mode. The pointer must not be kept, because TakeDownloadSettings can delete the
// list and build another.
DownloadManager* MainWindow::ListDownloads() const
{
    return m_listMode != nullptr ? &m_listMode->Manager() : nullptr;
}

// Null in window mode, and gone with the list when the mode changes.
DownloadPanel* MainWindow::Panel() const
{
    return m_listMode != nullptr ? m_listMode->Panel() : nullptr;
}

bool MainWindow::FetchingPreview() const
{
    return m_preview->Fetching();
}

QWidget* MainWindow::Thumbnail() const
{
    return m_preview->Shown();
}
