// SPDX-License-Identifier: MIT
#include "shell/main_window.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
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
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstring>
#include <ctime>

#include "download/download_door.h"
#include "download/download_manager.h"
#include "download/downloader_tools.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/qt_text.h"
#include "platform/stored_settings.h"
#include "shell/desktop_bus.h"
#include "shell/download_panel.h"
#include "shell/download_queue.h"
#include "shell/filter_popup.h"
#include "shell/fonts.h"
#include "shell/opener.h"
#include "shell/resources/pixels.h"
#include "shell/result_view.h"
#include "shell/session.h"
#include "shell/settings_dialog.h"
#include "shell/status_text.h"
#include "shell/thumbnail_window.h"

namespace {

/// The source a result row came from; a row of none (never from a search) is the chosen one's.
std::string SourceOfRecord(const RecordView& record, const std::string& chosen)
{
    return record.source.empty() ? chosen : std::string(record.source);
}

std::string ArchiveKeyOf(const RecordView& record, const std::string& chosen)
{
    return ArchiveKey(ExtractorFor(SourceOfRecord(record, chosen)), std::string(record.id));
}

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kSourceWidth = 190;
constexpr int kSettingsWidth = 26;
constexpr int kStatusHeight = 22;
constexpr int kMinimumWidth = 600;
constexpr int kMinimumHeight = 450;

int Right(const QWidget* control, int gap)
{
    return control->x() + control->width() + gap;
}

template <typename W>
W* Named(W* widget, const char* name, const QString& accessibleName = {})
{
    widget->setObjectName(QLatin1String(name));
    if (!accessibleName.isEmpty()) {
        widget->setAccessibleName(accessibleName);
    }
    return widget;
}

/// A funnel, the common sign for filters, in the colour of text; marked with a dot in the
/// highlight's colour while a choice is made, so that a filter never hides videos unseen.
QIcon FunnelIcon(const QColor& colour, const QColor& mark = {})
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QPointF funnel[] = {{1.5, 2.5},  {14.5, 2.5}, {9.5, 8.5},
                              {9.5, 14.0}, {6.5, 12.5}, {6.5, 8.5}};
    painter.drawPolygon(funnel, static_cast<int>(std::size(funnel)));
    if (mark.isValid()) {
        painter.setBrush(mark);
        painter.drawEllipse(QPointF(12.5, 12.0), 3.5, 3.5);
    }
    return QIcon(pixmap);
}

QStringList ListOf(const std::vector<std::string>& texts)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) {
        list.push_back(QString::fromStdString(text));
    }
    return list;
}

CellWords WordsOf(const UiText& text)
{
    CellWords words;
    words.seconds = text[Text::Seconds];
    words.typeCell = fixed_text::kTypeCell;
    words.german = text.language() == Language::German;
    return words;
}

}  // namespace

Rect FitInArea(const Rect& asked, const Rect& area, int frameWidth, int frameHeight)
{
    Rect fitted = asked;
    fitted.width = std::max(kMinimumWidth, std::min(asked.width, area.width - frameWidth));
    fitted.height = std::max(kMinimumHeight, std::min(asked.height, area.height - frameHeight));
    // x and y are the outer corner: the frame goes right and down from there.
    const int right = area.x + area.width - (fitted.width + frameWidth);
    const int bottom = area.y + area.height - (fitted.height + frameHeight);
    fitted.x = std::max(area.x, std::min(asked.x, right));
    fitted.y = std::max(area.y, std::min(asked.y, bottom));
    return fitted;
}

MainWindow::MainWindow(Session& session) : m_session(session)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromLatin1(fixed_text::kMainWindowTitle));
    resize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move((screen->size().width() - kWidth) / 2, (screen->size().height() - kHeight) / 2);
    }
    const UiText& text = m_session.text;
    m_results = new ResultModel(
        WordsOf(text),
        {Q(text[Text::Title]), Q(text[Text::Type]), Q(text[Text::Duration]), Q(text[Text::Rating]),
         Q(text[Text::DateAdded]), QString::fromLatin1(fixed_text::kIdHeader)},
        this);
    const Pixels icon = RowIconPixels();
    m_results->SetDecoration(QIcon(
        QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(icon.argb), icon.width,
                                  icon.height, qsizetype{icon.width} * 4, QImage::Format_ARGB32))));
    m_searches = new SearchSession(m_session.kept, *m_results, SearchHistoryPath(), this);
    connect(m_searches, &SearchSession::ended, this,
            [this](const SearchEnd& end) { SearchEnded(end); });
    m_downloads = new DownloadQueue(m_session, this);
    connect(m_downloads, &DownloadQueue::status, this,
            [this](const QString& line, const QString& folder) {
                SetStatus(line.toStdString(), folder.toStdString());
            });
    connect(m_downloads, &DownloadQueue::idle, this, [this] { BatchEnded(); });
    if (m_session.settings.downloads.list && m_session.listRefused.empty()) {
        BuildDownloadList();
    }

    BuildControls();
    BuildActions();
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    delete m_thumbnail.data();
}

void MainWindow::BuildControls()
{
    const UiText& text = m_session.text;
    const int W = kWidth;
    const int H = kHeight;

    // The source comes first in the search row; the search field gives up the room, and the
    // buttons keep the places the full-width field gives them.
    const int fieldRoom = W - 250;
    m_sourceChoices = SourceChoices(m_session.settings.source, text.language());
    m_sourceChoice = Named(new QComboBox(this), "sourceChoice", Q(text[Text::AccessibleSource]));
    for (const SourceChoice& choice : m_sourceChoices) {
        m_sourceChoice->addItem(Q(choice.label));
    }
    m_sourceChoice->setCurrentIndex(ChoiceIndex(m_sourceChoices, m_session.settings.source));
    m_sourceChoice->setGeometry(3, 4, kSourceWidth, 22);
    // Only the user's choice is news; setting the entry from the program is not.
    connect(m_sourceChoice, &QComboBox::activated, this,
            [this](int index) { ChooseSource(index); });

    // The settings button sits between the source and the words: it belongs to the source.
    m_settingsButton = Named(new QPushButton(QStringLiteral("\u2699"), this), "settingsButton",
                             Q(text[Text::Settings]));
    m_settingsButton->setGeometry(kSourceWidth + 6, 4, kSettingsWidth, 22);
    connect(m_settingsButton, &QPushButton::clicked, this, [this] { OpenSettings(); });

    const int fieldX = kSourceWidth + kSettingsWidth + 10;
    m_searchField = Named(new QLineEdit(this), "searchField", Q(text[Text::AccessibleSearchWords]));
    m_searchField->setGeometry(fieldX, 5, fieldRoom - fieldX + 3, 20);
    // The order and filters open from the field's end: they belong to its words, and the row
    // keeps its places.
    m_filterAction = new QAction(Q(text[Text::FiltersButton]), this);
    m_filterAction->setObjectName(QStringLiteral("filtersAction"));
    ShowFilters();
    m_filterAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    m_filterAction->setShortcutContext(Qt::WindowShortcut);
    m_searchField->addAction(m_filterAction, QLineEdit::TrailingPosition);
    connect(m_filterAction, &QAction::triggered, this, [this] { OpenFilters(); });
    m_filterPopup = new FilterPopup(text, m_searches->Filters(), this);
    connect(m_filterPopup, &FilterPopup::changed, this,
            [this](const SearchFilters& filters) { ChooseFilters(filters); });
    // The field offers the searches made before, the newest first.
    m_historyModel = new QStringListModel(ListOf(m_searches->History().Entries()), this);
    connect(m_searches, &SearchSession::historyChanged, this,
            [this] { m_historyModel->setStringList(ListOf(m_searches->History().Entries())); });
    m_completer = new QCompleter(m_historyModel, this);
    m_completer->setObjectName(QStringLiteral("historyCompleter"));
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchContains);
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    m_searchField->setCompleter(m_completer);
    m_searchButton =
        Named(new QPushButton(Q(text[Text::Search]), this), "searchButton", Q(text[Text::Search]));
    m_searchButton->setGeometry(fieldRoom + 6, 4, 145, 22);
    connect(m_searchButton, &QPushButton::clicked, this, [this] { RunSearch(); });
    m_clearButton = Named(new QPushButton(Q(text[Text::ClearCache]), this), "clearButton",
                          Q(text[Text::ClearCache]));
    m_clearButton->setGeometry(m_searchButton->width() + fieldRoom + 8, 4, 95, 22);
    connect(m_clearButton, &QPushButton::clicked, this, [this] { ClearResults(); });
    for (const auto& [button, tip] : {std::pair{m_settingsButton, Text::TipSettings},
                                      std::pair{m_searchButton, Text::TipSearch},
                                      std::pair{m_clearButton, Text::TipClearCache}}) {
        button->setAutoDefault(false);
        button->setToolTip(Q(text[tip]));
    }

    // The status line at the foot takes its height from the list.
    m_list = Named(new ResultView(this), "resultList", Q(text[Text::AccessibleResults]));
    m_list->setModel(m_results);
    m_list->setGeometry(3, 30, W - 6, H - m_searchField->height() - 43 - kStatusHeight);
    const int widths[] = {W * 4 / 10, W / 8, W / 7, W / 8, W / 6, 1};
    for (int c = 0; c < column::Count; ++c) {
        m_list->setColumnWidth(c, widths[c]);
    }
    // The ID column: width 0, never widened; its cells stay readable.
    m_list->header()->setSectionResizeMode(column::Id, QHeaderView::Fixed);
    m_list->header()->resizeSection(column::Id, 0);
    m_list->header()->hideSection(column::Id);
    StretchTitle(m_list);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(false);
    connect(m_list->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortResultList(column); });
    connect(m_list, &ResultView::menuRequested, this,
            [this](const QPoint& at) { ShowItemMenu(at); });
    connect(m_list, &ResultView::leftDoubleClicked, this, [this] { OpenSelected(); });

    if (m_panel != nullptr) {
        PutPanelBelowResults();
    }
    QWidget* listArea = m_splitter != nullptr ? m_splitter : static_cast<QWidget*>(m_list);
    const int belowList = listArea->y() + listArea->height();
    m_loginToggle = Named(new QCheckBox(QString::fromLatin1(fixed_text::kLoginToggle), this),
                          "loginToggle", QString::fromLatin1(fixed_text::kLoginToggle + 1));
    m_loginToggle->setGeometry(145, belowList + 6, 100, 20);
    m_userLabel =
        Named(new QLabel(Q(text[Text::Username]), this), "userLabel", Q(text[Text::Username]));
    m_userLabel->setGeometry(Right(m_loginToggle, 33), belowList + 9, 50, 20);
    m_userField = Named(new QLineEdit(Q(m_session.account.user), this), "userField",
                        Q(text[Text::AccessibleUserName]));
    m_userField->setGeometry(Right(m_userLabel, 10), m_userLabel->y() - 3, 150, 20);
    m_passwordLabel =
        Named(new QLabel(Q(text[Text::Password]), this), "passwordLabel", Q(text[Text::Password]));
    m_passwordLabel->setGeometry(Right(m_userField, 20), m_userLabel->y(), 50, 20);
    m_passwordField = Named(new QLineEdit(Q(m_session.account.password), this), "passwordField",
                            Q(text[Text::AccessiblePassword]));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setGeometry(Right(m_passwordLabel, 10), m_passwordLabel->y() - 3, 150, 20);
    for (QLabel* label : {m_userLabel, m_passwordLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    connect(m_loginToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_userField->setEnabled(on);
        m_passwordField->setEnabled(on);
    });
    const bool noAccount = m_session.account.user.empty() && m_session.account.password.empty();
    m_loginToggle->setChecked(!noAccount);
    m_userField->setEnabled(!noAccount);
    m_passwordField->setEnabled(!noAccount);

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
    m_moreButton->setFocusPolicy(Qt::NoFocus);
    m_moreButton->setToolTip(Q(text[Text::MoreResults]) + QStringLiteral(" (Ctrl+M)"));
    connect(m_moreButton, &QPushButton::clicked, this, [this] { MoreResults(); });
    status->addPermanentWidget(m_moreButton);
    m_moreButton->hide();

    for (QWidget* control : std::initializer_list<QWidget*>{
             m_sourceChoice, m_searchField, m_searchButton, m_list, m_clearButton, m_loginToggle}) {
        control->setFont(KorvanaFont(true));
    }
    for (QWidget* control : std::initializer_list<QWidget*>{m_userLabel, m_userField,
                                                            m_passwordLabel, m_passwordField}) {
        control->setFont(KorvanaFont(false));
    }
    m_searchField->setFocus(Qt::OtherFocusReason);

    Anchor(m_clearButton, false, true, true, false);
    Anchor(m_searchButton, false, true, true, false);
    Anchor(m_sourceChoice, true, true, false, false);
    Anchor(m_settingsButton, true, true, false, false);
    Anchor(m_searchField, true, true, true, false);
    Anchor(listArea, true, true, true, true);
    Anchor(status, true, false, true, false);
    for (QWidget* control : std::initializer_list<QWidget*>{m_loginToggle, m_userLabel, m_userField,
                                                            m_passwordLabel, m_passwordField}) {
        Anchor(control, true, false, false, false);
    }
}

void MainWindow::BuildActions()
{
    const UiText& text = m_session.text;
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
    windowAction(QStringLiteral("enterAction"),
                 {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
                 [this] { RouteEnter(); });
    // Everything without the mouse: the search field, quitting, sorting by a column.
    windowAction(QStringLiteral("focusSearchAction"),
                 {QKeySequence(QStringLiteral("Ctrl+F")), QKeySequence(QStringLiteral("Ctrl+L"))},
                 [this] {
                     // Typing goes on from the words there, not over them.
                     m_searchField->setFocus(Qt::OtherFocusReason);
                     m_searchField->deselect();
                     m_searchField->end(false);
                 });
    windowAction(QStringLiteral("quitAction"), {QKeySequence(QStringLiteral("Ctrl+Q"))},
                 [this] { close(); });
    windowAction(QStringLiteral("moreAction"), {QKeySequence(QStringLiteral("Ctrl+M"))},
                 [this] { MoreResults(); });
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
    QMenu* downloadAs = m_itemMenu->addMenu(QString::fromLatin1(fixed_text::kDownloadAs));
    menuAction(downloadAs, QString::fromLatin1(fixed_text::kDownloadFlv), "downloadFlvAction",
               [this] { DownloadSelected(DownloadFormat::Flv); });
    menuAction(downloadAs, QString::fromLatin1(fixed_text::kDownloadMp4), "downloadMp4Action",
               [this] { DownloadSelected(DownloadFormat::Mp4); });
}

void MainWindow::Anchor(QWidget* control, bool left, bool top, bool right, bool bottom)
{
    const QRect g = control->geometry();
    m_anchors.emplace_back(
        control, CaptureAnchor(static_cast<int>(m_anchors.size()), 0, left, top, right, bottom,
                               {g.x(), g.y(), g.width(), g.height()}, kWidth, kHeight));
}

void MainWindow::LayOut()
{
    m_laidOut = size();
    for (const auto& [control, record] : m_anchors) {
        const QRect g = control->geometry();
        const Rect placed =
            PlaceAnchored(record, {g.x(), g.y(), g.width(), g.height()}, width(), height());
        control->setGeometry(placed.x, placed.y, std::max(0, placed.width),
                             std::max(0, placed.height));
    }
    RecentreLoginRow();
}

void MainWindow::RecentreLoginRow()
{
    // Each control of the row behind the one before it, the row centred as a whole.
    m_loginToggle->move(LoginRowLeft(width()), m_loginToggle->y());
    m_userLabel->move(Right(m_loginToggle, 33), m_userLabel->y());
    m_userField->move(Right(m_userLabel, 10), m_userField->y());
    m_passwordLabel->move(Right(m_userField, 20), m_passwordLabel->y());
    m_passwordField->move(Right(m_passwordLabel, 10), m_passwordField->y());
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
    if (event->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) &&
        !isMinimized()) {
        LayOut();
    }
}

void MainWindow::Place()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    if (available.width() <= 0 || available.height() <= 0) {
        return;
    }
    const Settings& settings = m_session.settings;
    const Rect current{x(), y(), width(), height()};
    Rect asked = current;
    if (settings.windowWidth > 0 && settings.windowHeight > 0) {
        // The kept size, centred as the window first opens.
        asked.width = settings.windowWidth;
        asked.height = settings.windowHeight;
        asked.x = available.x() + (available.width() - asked.width) / 2;
        asked.y = available.y() + (available.height() - asked.height) / 2;
    }
    // Before the window is first shown its frame is not known: a common one is assumed.
    int frameWidth = frameGeometry().width() - width();
    int frameHeight = frameGeometry().height() - height();
    frameWidth = frameWidth > 0 ? frameWidth : 8;
    frameHeight = frameHeight > 0 ? frameHeight : 32;
    const Rect fitted =
        FitInArea(asked, {available.x(), available.y(), available.width(), available.height()},
                  frameWidth, frameHeight);
    if (!(fitted == current)) {
        move(fitted.x, fitted.y);
        resize(fitted.width, fitted.height);
    }
}

void MainWindow::KeepWindowSize()
{
    const Settings& settings = m_session.settings;
    if (width() <= 0 || height() <= 0 ||
        (width() == settings.windowWidth && height() == settings.windowHeight)) {
        return;
    }
    m_session.kept.SetWindowSize(width(), height());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A running search is cancelled, not awaited: the window closes at once.
    m_searches->Cancel();
    if (m_manager != nullptr && m_manager->Running() + m_manager->Waiting() > 0 &&
        !m_quitAnswered) {
        // One question; yes keeps them queued for the next run.
        event->ignore();
        auto* question = new QMessageBox(
            QMessageBox::Question, QString::fromLatin1(fixed_text::kMainWindowTitle).trimmed(),
            Q(Filled(m_session.text[Text::QuitWhileDownloading],
                     {std::to_string(m_manager->Running()), std::to_string(m_manager->Waiting())})),
            QMessageBox::Yes | QMessageBox::No, this);
        question->setObjectName(QStringLiteral("quitQuestion"));
        question->setTextFormat(Qt::PlainText);
        question->setAttribute(Qt::WA_DeleteOnClose);
        question->setWindowModality(Qt::WindowModal);
        connect(question, &QMessageBox::finished, this, [this, question] {
            if (question->clickedButton() == question->button(QMessageBox::Yes)) {
                m_quitAnswered = true;
                m_manager->Suspend();
                close();
            }
        });
        question->open();
        return;
    }
    m_downloads->CancelAll();
    m_fetch.reset();
    delete m_thumbnail.data();
    KeepWindowSize();
    if (!m_session.keepWorkspace) {
        m_session.workspace.Remove();
    }
    event->accept();
    QCoreApplication::exit(0);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_statusLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_statusFolder.empty()) {
        const std::string folder = m_statusFolder;
        OpenExternally(m_session.settings.opener, folder, this, [this, folder](bool started) {
            if (!started) {
                SetStatus(Filled(m_session.text[Text::StatusNoFileManager],
                                 {platform::ShownPath(folder)}));
            }
        });
        return true;
    }
    if (watched == m_searchField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        (static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        !m_searches->Running() && !m_completer->popup()->isVisible() && HasRows()) {
        // From the words down to the videos they found: the first row, selected.
        const QModelIndex first = m_results->index(0, 0);
        m_list->setFocus(Qt::TabFocusReason);
        m_list->setCurrentIndex(first);
        m_list->selectionModel()->select(
            first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list->scrollTo(first);
        return true;
    }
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
    if (static_cast<QWidget*>(watched)->window() != this) {
        return false;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_searches->Cancel();
    }
    return true;
}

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

void MainWindow::RouteEnter()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == m_searchField || focus == m_searchButton) {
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
        m_itemMenu->popup(global - QPoint(1, 1));
    }
}

void MainWindow::RunSearch()
{
    SearchRequest request{m_searchField->text().toStdString(), m_session.workspace.Path(),
                          m_session.workspace.PayloadChecker()};
    if (m_searches->Start(std::move(request))) {
        // The search is under way: offering its own words again would only cover the rows.
        m_completer->popup()->hide();
        SearchStarted();
    }
}

void MainWindow::MoreResults()
{
    if (m_searches->More(
            SearchRequest{{}, m_session.workspace.Path(), m_session.workspace.PayloadChecker()})) {
        SearchStarted();
    }
}

std::string MainWindow::SourceLabel() const
{
    const std::string& source = m_session.settings.source;
    for (const SourceChoice& choice : m_sourceChoices) {
        if (choice.source == source) {
            return choice.label;
        }
    }
    return source;
}

void MainWindow::SearchStarted()
{
    SetStatus(SearchingText(m_session.text, SourceLabel(), m_searches->Words()));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    UpdateMoreButton();
}

void MainWindow::SearchEnded(const SearchEnd& end)
{
    QApplication::restoreOverrideCursor();
    SetStatus(SearchEndText(m_session.text, end.error, end.tally, end.words));
    UpdateMoreButton();
    Q_EMIT searchEnded();
}

void MainWindow::UpdateMoreButton()
{
    m_moreButton->setVisible(m_searches->Following());
    m_moreButton->setEnabled(!m_searches->Running() && m_searches->CanAskForMore());
    m_moreButton->setText(
        Q(m_session.text[m_searches->SaysMore() ? Text::MoreResults : Text::NoMoreResults]));
}

void MainWindow::ChooseFilters(const SearchFilters& filters)
{
    if (!m_searches->ChooseFilters(filters)) {
        return;
    }
    m_filterPopup->Show(filters);
    ShowFilters();
    SetStatus(m_session.text[Text::FiltersNextSearch]);
}

void MainWindow::ShowFilters()
{
    m_filterAction->setIcon(FunnelIcon(
        palette().color(QPalette::Text),
        m_searches->Filters().Chosen() ? palette().color(QPalette::Highlight) : QColor()));
    m_filterAction->setToolTip(Q(FiltersToolTip(m_session.text, m_searches->Filters())));
}

void MainWindow::OpenFilters()
{
    if (m_searches->Running()) {
        return;
    }
    m_filterPopup->OpenAt(m_searchField->mapToGlobal(QPoint(0, m_searchField->height())));
}

void MainWindow::SettingsChanged()
{
    m_searches->SettingsChanged();
    UpdateMoreButton();
}

void MainWindow::ClearResults()
{
    m_results->Clear();
    m_searches->EndPaging();
    UpdateMoreButton();
    SetStatus({});
}

void MainWindow::SortResultList(int column)
{
    if (column < 0 || column >= column::Count) {
        return;
    }
    m_results->SortBy(column);
    // The header shows the list's order, also after a click that could not sort.
    const SortState& sort = m_results->Sorting();
    m_list->header()->setSortIndicatorShown(sort.LastColumn() >= 0);
    m_list->header()->setSortIndicator(
        sort.LastColumn(), sort.LastAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void MainWindow::ChooseSource(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_sourceChoices.size()) {
        return;
    }
    const std::string& source = m_sourceChoices[static_cast<std::size_t>(index)].source;
    if (source == m_session.settings.source) {
        return;
    }
    m_session.kept.SetSource(source);
    m_searches->SourceChanged();
    UpdateMoreButton();
}

void MainWindow::OpenSelected()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        return;
    }
    SetStatus({});
    const std::string url(m_results->Record(rows.front()).url);
    const auto refused = [this, url] {
        // The address is put where the user can still use it.
        QGuiApplication::clipboard()->setText(Q(url));
        SetStatus(NoBrowserText(m_session.text, url));
    };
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
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        return;
    }
    SetStatus(m_session.text[Text::StatusFetchingPreview]);
    const Settings& settings = m_session.settings;
    platform::HttpLimits limits;
    limits.maxBytes = kMaxThumbnailBytes;
    limits.deadlineSeconds = kThumbnailDeadlineSeconds;
    limits.publicOnly = !SourceIsLocal(settings.source, settings);
    // The picture is decoded no larger than the screen's free area holds with the window's
    // margin and frame, so the window stays wholly on the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    const ThumbnailBox largest = LargestThumbnail(area.width(), area.height());
    // A newer preview replaces one still on its way, which is dropped, not awaited.
    m_fetch.reset();
    m_fetch = std::make_unique<ThumbnailFetch>(
        std::string(m_results->Record(rows.front()).thumbnailUrl),
        m_session.workspace.File("thumbnail.jpg"), limits, largest.width, largest.height);
    connect(m_fetch.get(), &ThumbnailFetch::done, this,
            [this](const ThumbnailResult& result) { PreviewArrived(result); });
}

void MainWindow::PreviewArrived(const ThumbnailResult& result)
{
    // The fetch's thread has ended with this call; the object goes once it has returned.
    m_fetch.release()->deleteLater();
    const UiText& text = m_session.text;
    if (!result.reason.empty()) {
        SetStatus(Filled(text[Text::StatusPreviewFailed], {result.reason}));
        return;
    }
    if (result.notAPicture || result.picture.isNull()) {
        // No empty window for a picture that is none.
        SetStatus(Filled(text[Text::StatusPreviewFailed], {text[Text::PreviewNotAPicture]}));
        return;
    }
    SetStatus({});
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen != nullptr ? screen->size() : QSize();
    const ThumbnailBox place = ThumbnailPlacement(result.picture.width(), result.picture.height(),
                                                  size.width(), size.height());
    delete m_thumbnail.data();
    auto* window = new ThumbnailWindow(text[Text::Thumbnail], result.picture, place);
    m_thumbnail = window;
    // The main window takes no input while the picture is shown, and comes back when it goes.
    setEnabled(false);
    connect(window, &QObject::destroyed, this, [this] {
        setEnabled(true);
        raise();
        activateWindow();
        m_list->setFocus(Qt::OtherFocusReason);
    });
    window->show();
    window->raise();
    window->activateWindow();
}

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
        if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
            raise();
            activateWindow();
            return;
        }
        std::string folder = chosen.front().toStdString();
        if (folder.back() != '/') {
            folder += '/';
        }
        DownloadSelectedInto(format, folder);
    });
    chooser->open();
}

void MainWindow::DownloadSelectedInto(DownloadFormat format, const std::string& folder)
{
    DownloadRunner& runner =
        m_manager != nullptr ? static_cast<DownloadRunner&>(*m_manager) : *m_downloads;
    DownloadAsked asked;
    asked.folder = folder;
    asked.format = format;
    asked.login = m_loginToggle->isChecked();
    asked.user = m_userField->text().toStdString();
    asked.password = m_passwordField->text().toStdString();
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
    m_session.kept.SetLastFolder(folder);
    if (videos.empty()) {
        return;  // the folder is remembered all the same
    }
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
    auto shared = std::make_shared<DoorVerdict>(std::move(verdict));
    connect(question, &QMessageBox::finished, this, [this, question, shared] {
        LetIn(std::move(*shared), question->clickedButton() == question->button(QMessageBox::Yes));
    });
    question->open();
}

void MainWindow::LetIn(DoorVerdict verdict, bool again)
{
    if (m_manager == nullptr) {
        // The window is away while the batch runs, also for a batch of none: each progress
        // window is the one to act on.
        m_hiddenForBatch = true;
        hide();
        DownloadDoor(*m_downloads).Let(std::move(verdict), again);
        return;
    }
    const std::size_t count = DownloadDoor(*m_manager).Let(std::move(verdict), again);
    if (count > 0) {
        SetStatus(
            Filled(PluralForm(m_session.text[Text::StatusQueued], count), {std::to_string(count)}));
    }
}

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

void MainWindow::OpenSettings()
{
    Settings& settings = m_session.settings;
    const DownloaderChoice before{settings.cookies,     settings.python,     settings.downloads,
                                  settings.historyDays, settings.saveFolder, settings.archive};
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
        if (after.downloads != before.downloads || after.historyDays != before.historyDays ||
            after.archive != before.archive) {
            kept.SetDownloads(after.downloads);
            kept.SetHistoryDays(after.historyDays);
            kept.SetArchive(after.archive);
            TakeDownloadSettings();
        }
        m_searches->SourceChanged();
        if (!missing.empty()) {
            SetStatus(missing);
        }
    });
    dialog->OfferClearHistory([this] { m_searches->ClearHistory(); });
    dialog->open();
}

void MainWindow::PutPanelBelowResults()
{
    // The download list sits below the results; the two share the room as the user drags.
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("listSplitter"));
    m_splitter->setGeometry(m_list->geometry());
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_panel);
    m_splitter->setSizes({m_splitter->height() * 3 / 5, m_splitter->height() * 2 / 5});
}

void MainWindow::TakeDownloadSettings()
{
    const Settings& settings = m_session.settings;
    const UiText& text = m_session.text;
    const bool list = m_manager != nullptr;
    if (!settings.downloads.list && !list) {
        return;  // window mode stays; its history days are the list's, read when it is built
    }
    // A mode changes only while nothing runs or is about to: those go on as they began. Rows
    // that wait for a password stay in the list's file for its next start.
    const bool busy = list ? std::any_of(m_manager->Items().begin(), m_manager->Items().end(),
                                         [](const DownloadItem& item) {
                                             return item.state == DownloadState::Downloading ||
                                                    item.state == DownloadState::Queued;
                                         })
                           : m_downloads->Busy();
    if (busy) {
        SetStatus(text[Text::DownloadsNextStart]);
        return;
    }
    if (list) {
        // The list is dropped whole (its file keeps it) and, in list mode, built afresh with
        // the new number of slots and days of history.
        const QRect area = m_splitter->geometry();
        m_list->setParent(this);
        m_list->setGeometry(area);
        m_list->show();
        for (auto& [control, record] : m_anchors) {
            if (control == m_splitter) {
                control = m_list;
            }
        }
        m_results->SetMarks({}, {}, {});
        delete m_splitter;  // the panel with it
        m_splitter = nullptr;
        m_panel = nullptr;
        delete m_endsTimer;
        m_endsTimer = nullptr;
        m_ends.clear();
        delete m_bus;
        m_bus = nullptr;
        delete m_manager;
        m_manager = nullptr;
    }
    if (settings.downloads.list) {
        if (!list && m_session.claimList && !m_session.claimList()) {
            SetStatus(text[Text::DownloadsListTaken]);
            return;
        }
        BuildDownloadList();
        const QRect area = m_list->geometry();
        PutPanelBelowResults();
        m_splitter->setGeometry(area);
        m_splitter->setSizes({area.height() * 3 / 5, area.height() * 2 / 5});
        for (auto& [control, record] : m_anchors) {
            if (control == m_list) {
                control = m_splitter;
            }
        }
        m_splitter->show();
    }
    SetStatus(text[settings.downloads.list ? Text::DownloadsNowList : Text::DownloadsNowWindow]);
}

void MainWindow::BuildDownloadList()
{
    m_manager = new DownloadManager(ListOptionsFor(m_session.settings, m_session.workspace.Path(),
                                                   m_session.workspace.PayloadChecker()),
                                    DownloadWordsOf(m_session.text), this);
    m_panel = new DownloadPanel(m_session, *m_manager, this);
    m_panel->account = [this]() -> std::optional<GivenAccount> {
        if (!m_loginToggle->isChecked() || m_passwordField->text().isEmpty()) {
            return std::nullopt;
        }
        return GivenAccount{m_userField->text().toStdString(),
                            m_passwordField->text().toStdString()};
    };
    connect(m_panel, &DownloadPanel::status, this,
            [this](const QString& line) { SetStatus(line.toStdString()); });
    m_bus = new DesktopBus(this);
    connect(m_bus, &DesktopBus::openRequested, this, [this](const QString& target) {
        const std::string path = target.toStdString();
        OpenExternally(m_session.settings.opener, path, this, [this, path](bool started) {
            if (!started) {
                SetStatus(
                    Filled(m_session.text[Text::StatusNoFileManager], {platform::ShownPath(path)}));
            }
        });
    });
    connect(m_manager, &DownloadManager::ended, this, [this](quint64 id) { ListRowEnded(id); });
    m_endsTimer = new QTimer(this);
    m_endsTimer->setSingleShot(true);
    connect(m_endsTimer, &QTimer::timeout, this, [this] { TellEnds(); });
    connect(m_manager, &DownloadManager::activity, this, [this](int running, double fraction) {
        m_bus->SetProgress({m_manager->Running() + m_manager->Waiting(), fraction});
        m_bus->KeepAwake(running > 0);
    });
    m_results->SetMarks(
        [this](const RecordView& record) {
            return m_manager->DownloadedBefore(ArchiveKeyOf(record, m_session.settings.source));
        },
        [this](const RecordView& record) {
            const std::string path =
                m_manager->SavedPathOf(ArchiveKeyOf(record, m_session.settings.source));
            return Q(path.empty() ? m_session.text[Text::DownloadedLongAgo]
                                  : Filled(m_session.text[Text::AlreadyDownloaded],
                                           {platform::ShownPath(path)}));
        },
        QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton));
    connect(m_manager, &DownloadManager::news, this,
            [this](ListNews what, int count, const QString& detail) {
                // The list is read while the window is still being built: its news is shown
                // once the window stands.
                QTimer::singleShot(
                    0, this,
                    [this, line = ListNewsText(m_session.text, what, count, detail.toStdString())] {
                        SetStatus(line);
                    });
            });
    // The login row is built after the list: the account it starts with is the session's.
    std::optional<GivenAccount> account;
    if (!m_session.account.password.empty()) {
        account = GivenAccount{m_session.account.user, m_session.account.password};
    }
    m_manager->Load(account);
    // The downloaders start once the window is up: the first download then begins at once.
    QTimer::singleShot(0, m_manager, [this] { m_manager->Warm(); });
}

void MainWindow::TakeLaterStart(const std::vector<std::string>& parameters)
{
    // A later start's account fills the login row, as it would have filled its own.
    const Account account =
        parameters.size() >= 2 ? Account{parameters[0], parameters[1]} : Account{};
    if (!account.user.empty() || !account.password.empty()) {
        m_userField->setText(Q(account.user));
        m_passwordField->setText(Q(account.password));
        m_loginToggle->setChecked(true);
        GiveAccount();
    }
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

void MainWindow::GiveAccount()
{
    if (m_manager != nullptr && m_loginToggle->isChecked()) {
        m_manager->GiveAccount(m_userField->text().toStdString(),
                               m_passwordField->text().toStdString());
    }
}

void MainWindow::ListRowEnded(quint64 id)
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
        SetStatus(SavedText(text, platform::FileNamePart(item->savedPath), folder), folder);
        end.saved = true;
        end.savedPath = item->savedPath;
        m_results->MarksChanged();
    } else {
        end.reason = PlainReason(text, item->cause, item->reason);
        SetStatus(Filled(text[Text::StatusRowFailed], {item->title, end.reason}));
    }
    if (!m_clock.isValid()) {
        m_clock.start();  // a steady clock: a wall clock set back would hold a burst for hours
    }
    const long long now = m_clock.elapsed();
    if (m_ends.empty()) {
        m_firstEndMs = now;
    }
    m_lastEndMs = now;
    m_ends.push_back(std::move(end));
    TellEnds();
}

void MainWindow::TellEnds()
{
    if (m_ends.empty()) {
        return;
    }
    const bool more = m_manager->Running() + m_manager->Waiting() > 0;
    const long long wait = BurstWaitMs(m_firstEndMs, m_lastEndMs, m_clock.elapsed(), more);
    if (wait > 0) {
        m_endsTimer->start(static_cast<int>(wait));
        return;
    }
    m_endsTimer->stop();
    const UiText& text = m_session.text;
    const BurstNotice notice =
        NoticeOf(m_ends, {Q(text[Text::NotifyDone]), Q(text[Text::NotifyFailed]),
                          Q(text[Text::NotifyManyDone]), Q(text[Text::NotifyManyFailed]),
                          Q(text[Text::NotifyAlsoFailed])});
    m_ends.clear();
    m_bus->Notify(notice.summary, notice.body, Q(notice.file), Q(notice.folder),
                  Q(text[Text::ActionOpenFile]), Q(text[Text::ActionShowInFolder]));
}
