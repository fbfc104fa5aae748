// SPDX-License-Identifier: MIT
#include "shell/follows_ui.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "follow/follow_import.h"
#include "follow/follow_model.h"
#include "platform/files.h"
#include "platform/qt_text.h"
#include "search/search_session.h"
#include "shell/desktop.h"
#include "shell/follow_dialog.h"
#include "shell/follow_text.h"
#include "shell/main_window.h"
#include "shell/result_view.h"
#include "shell/session.h"
#include "shell/status_text.h"

namespace {

// Connects the list of follows to the main window: the star in the search field, the popup with
// its table, the dialogs, and the notices after a round of checks. FollowsPopup only emits what
// was asked for, with a follow's id; FollowsUi looks the follow up in FollowList, acts, and
// reports in the status line. Start must have loaded the follows before they can be checked, and
// CheckNow calls it itself. Dialogs and choosers open without blocking, so their handlers run
// later and look at the list again. UpdateStar redraws everything that depends on the follows or
// the current search.
std::int64_t Now()
{
    return static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch());
}

/// What a notification's Show asks for: no file or folder can be named so.
const QString kShowFollows = QStringLiteral("korvana:follows");

/// The star, hollow or filled, with the count of new videos on a badge at its foot.
QIcon StarIcon(bool followed, std::size_t fresh, const QColor& color)
{
    constexpr int kSize = 32;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF star;
    // Ten points, 36 degrees apart, alternate between the outer radius 15 and the inner 6.5. The
    // first angle is -90 degrees, which is up because y grows downwards: point 0 lies at (16,
    // 1.5), point 1 at about (19.8, 11.2).
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? 15.0 : 6.5;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(16 + radius * std::cos(angle), 16.5 + radius * std::sin(angle));
    }
    painter.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(followed ? QBrush(QColor(0xe0, 0xa0, 0x00)) : QBrush(Qt::NoBrush));
    painter.drawPolygon(star);
    if (fresh > 0) {
        // The badge is 20 pixels wide and takes two digits, so 150 new videos show as 99; the
        // star's tooltip gives the full number.
        const QString count = fresh > 99 ? QStringLiteral("99") : QString::number(fresh);
        const QRectF badge(kSize - 20, kSize - 18, 20, 18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xc0, 0x20, 0x20));
        painter.drawRoundedRect(badge, 8, 8);
        QFont font = painter.font();
        font.setPixelSize(15);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, count);
    }
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

// The model is shared with the owner and held by reference, so it must outlive the popup. Nothing
// is changed here: each button emits a signal, and those that lead to another window or to a new
// search hide the popup first. Check now leaves it open, so the table can be watched while the
// checks run.
FollowsPopup::FollowsPopup(const Session& session, FollowModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_model(model)
{
    const UiText& text = session.text;
    setObjectName(QStringLiteral("followsPopup"));
    setAccessibleName(Q(text[Text::Follows]));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    m_follow = new QPushButton(Q(text[Text::FollowSearch]), this);
    m_follow->setObjectName(QStringLiteral("followButton"));
    connect(m_follow, &QPushButton::clicked, this, [this] {
        // Hidden before the signal, because a popup holds the mouse and keyboard and the dialog
        // that follows needs them.
        hide();
        Q_EMIT followAsked();
    });
    layout->addWidget(m_follow);
    m_none = new QLabel(Q(text[Text::FollowsNone]), this);
    m_none->setTextFormat(Qt::PlainText);
    m_none->setWordWrap(true);
    layout->addWidget(m_none);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("followsView"));
    m_view->setModel(&m_model);
    m_view->setItemDelegate(new FreshBoldDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setSectionResizeMode(FollowModel::Name, QHeaderView::Stretch);
    m_view->horizontalHeader()->setSectionResizeMode(FollowModel::Fresh,
                                                     QHeaderView::ResizeToContents);
    m_view->horizontalHeader()->setSectionResizeMode(FollowModel::Checked,
                                                     QHeaderView::ResizeToContents);
    m_view->setMinimumSize(520, 220);
    connect(m_view, &QTableView::activated, this, [this](const QModelIndex& index) {
        hide();
        Q_EMIT listAsked(m_model.IdAt(index.row()));
    });
    layout->addWidget(m_view);
    auto* buttons = new QHBoxLayout;
    // The buttons appear in the order of the calls below. The stretch added between them pushes
    // import and export to the right end.
    const auto button = [this, buttons](const std::string& label, const char* name) {
        auto* made = new QPushButton(Q(label), this);
        made->setObjectName(QLatin1String(name));
        buttons->addWidget(made);
        return made;
    };
    connect(button(text[Text::ListFollow], "listFollowButton"), &QPushButton::clicked, this,
            [this] {
                // Without a selected row the id is empty and the click does nothing. An id is sent
                // instead of a row number, since rows may have moved by the time it is used.
                if (const std::string id = Current(); !id.empty()) {
                    hide();
                    Q_EMIT listAsked(id);
                }
            });
    connect(button(text[Text::FollowChange], "changeFollowButton"), &QPushButton::clicked, this,
            [this] {
                if (const std::string id = Current(); !id.empty()) {
                    hide();
                    Q_EMIT changeAsked(id);
                }
            });
    connect(button(text[Text::Unfollow], "unfollowButton"), &QPushButton::clicked, this, [this] {
        // The popup stays open here; FollowsUi::Unfollow hides it once it has found the follow and
        // is about to ask.
        if (const std::string id = Current(); !id.empty()) {
            Q_EMIT unfollowAsked(id);
        }
    });
    connect(button(text[Text::CheckNow], "checkFollowsButton"), &QPushButton::clicked, this,
            [this] { Q_EMIT checkAsked(); });
    buttons->addStretch(1);
    connect(button(text[Text::FollowImport], "importFollowsButton"), &QPushButton::clicked, this,
            [this] {
                hide();
                Q_EMIT importAsked();
            });
    connect(button(text[Text::FollowExport], "exportFollowsButton"), &QPushButton::clicked, this,
            [this] {
                hide();
                Q_EMIT exportAsked();
            });
    layout->addLayout(buttons);
    // The hint for an empty table is updated on a model reset only, so a model that added or
    // removed single rows would leave it out of date. The direct call below sets the first state.
    const auto showNone = [this] { m_none->setVisible(m_model.rowCount() == 0); };
    connect(&m_model, &QAbstractItemModel::modelReset, this, showNone);
    showNone();
}

std::string FollowsPopup::Current() const
{
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    return rows.isEmpty() ? std::string() : m_model.IdAt(rows.front().row());
}

void FollowsPopup::OfferFollow(bool offered)
{
    m_follow->setEnabled(offered);
}

// Builds the list, its model, the two actions and the desktop connection, but reads no follows
// yet: that is left to Start. The object is a child of the window, and session, window and field
// are held by reference, so all three must outlive it.
FollowsUi::FollowsUi(Session& session, MainWindow& window, QLineEdit& field,
                     std::function<FollowList::Fetching()> fetching)
    : QObject(&window), m_session(session), m_window(window), m_field(field)
{
    // A backend is made whenever the list asks for one, from the settings as they are then, so
    // changed settings take effect without building the list anew.
    m_list = std::make_unique<FollowList>(FollowsFile(), [&session](const std::string& source) {
        return std::shared_ptr<const SearchBackend>(MakeSearchBackend(source, session.settings));
    });
    m_list->SetFetching(std::move(fetching));
    const UiText& text = session.text;
    m_model = new FollowModel(
        *m_list,
        {Q(text[Text::FollowColumnName]), Q(text[Text::FollowColumnNew]),
         Q(text[Text::FollowColumnChecked])},
        [&session](const Follow& follow) { return Q(FollowCheckedText(session.text, follow)); },
        [this](const Follow& follow) {
            const SearchError* error = m_list->LastError(follow.id);
            return Q(error == nullptr
                         ? follow.problem
                         : SearchEndText(m_session.text, *error, 0, 0, 0, follow.words));
        },
        this);
    m_star = new QAction(Q(text[Text::Follows]), &window);
    m_star->setObjectName(QStringLiteral("followsAction"));
    m_star->setToolTip(Q(text[Text::TipFollowed]));
    field.addAction(m_star, QLineEdit::TrailingPosition);
    connect(m_star, &QAction::triggered, this, [this] { ShowPopup(); });
    m_followAction = new QAction(Q(text[Text::FollowSearch]), &window);
    m_followAction->setObjectName(QStringLiteral("followSearchAction"));
    m_followAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Added to the window as well as given a window-wide shortcut, so Ctrl+D works wherever the
    // focus is in it.
    m_followAction->setShortcutContext(Qt::WindowShortcut);
    window.addAction(m_followAction);
    connect(m_followAction, &QAction::triggered, this, [this] { FollowCurrent(); });
    connect(m_list.get(), &FollowList::changed, this, [this] { UpdateStar(); });
    connect(m_list.get(), &FollowList::roundEnded, this,
            [this](const std::vector<CheckLine>& lines) { RoundEnded(lines); });
    connect(m_list.get(), &FollowList::writeFailed, this, [this](int error) {
        m_window.SetStatus(Filled(m_session.text[Text::FollowsUnwritable],
                                  {platform::ShownPath(FollowsFile()), std::strerror(error)}));
    });
    // The star depends on the current search and the follows, so edits in the field and changes in
    // the list both lead to UpdateStar.
    connect(&field, &QLineEdit::textChanged, this, [this] { UpdateStar(); });
    m_desktop = MakeDesktop(&window);
    connect(m_desktop, &Desktop::openRequested, this, [this](const QString& target) {
        // The same signal can carry other targets; only the one RoundEnded puts into its
        // notification opens the follows. The window is brought forward first, since the popup is
        // placed by the search field.
        if (target == kShowFollows) {
            m_window.show();
            m_window.raise();
            m_window.activateWindow();
            ShowPopup();
        }
    });
    // Comes last because UpdateStar uses the list, the star and the desktop object, which must all
    // have been made.
    UpdateStar();
}

FollowsUi::~FollowsUi()
{
    // What the list says while it goes (a last write that failed) has no window to reach.
    disconnect(m_list.get(), nullptr, this, nullptr);
    m_list.reset();
}

// Runs once; later calls return at once, so CheckNow may call it freely. The order matters: the
// list is told how to search, then reads its follows, and only then starts its timed checks, with
// the same time for reading and starting.
void FollowsUi::Start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    const std::int64_t now = Now();
    m_list->SetSearchBase({{}, m_session.workspace.Path(), m_session.workspace.PayloadChecker()});
    m_list->Load(now);
    // One notice at most: a file that was set aside is named first, and the note that the follows
    // are kept elsewhere appears only when there are follows to speak of.
    if (!m_list->SetAside().empty()) {
        m_window.SetStatus(Filled(m_session.text[Text::FollowsSetAside],
                                  {platform::ShownPath(m_list->SetAside())}));
    } else if (!m_list->Keeper() && !m_list->Follows().empty()) {
        m_window.SetStatus(m_session.text[Text::FollowsElsewhere]);
    }
    m_list->Start(m_session.settings.followHours, now);
    UpdateStar();
}

void FollowsUi::SetInterval(int hours)
{
    m_list->SetInterval(hours);
}

// Works everything out anew from the list, the session and the current search and keeps no state
// between calls, so it can be called after any change, in any order.
void FollowsUi::UpdateStar()
{
    SearchSession& searches = m_window.Searches();
    // Empty words are tested first, so a window without a search is never taken for a followed
    // one. Otherwise source, words and filters together identify the follow.
    const bool followed =
        !searches.Words().empty() && m_list->FollowOf(m_session.settings.source, searches.Words(),
                                                      searches.Filters()) != nullptr;
    const std::size_t fresh = m_list->FreshCount();
    m_star->setIcon(StarIcon(followed, fresh, m_field.palette().color(QPalette::Text)));
    QString tip = Q(m_session.text[Text::TipFollowed]);
    if (fresh > 0) {
        tip += QStringLiteral(" (") +
               Q(Filled(PluralForm(m_session.text[Text::NotifyFollowFirst], fresh),
                        {std::to_string(fresh), "\u2026"})) +
               QLatin1Char(')');
    }
    m_star->setToolTip(tip);
    m_session.followNews = static_cast<int>(fresh);
    DownloadManager* list = m_window.ListDownloads();
    // While listed downloads run or wait, the desktop's progress is left alone, since this call
    // would set it back to 0 of 0. Without a download list, or with an idle one, just the count of
    // new videos is shown.
    if (list == nullptr || list->Running() + list->Waiting() == 0) {
        m_desktop->SetProgress({0, 0, static_cast<int>(fresh)});
    }
    // The popup does not exist until it is first opened; its follow button is offered only for a
    // search that has words and is not followed yet.
    if (m_popup) {
        m_popup->OfferFollow(!searches.Words().empty() && !followed);
    }
}

// The popup is made at the first call and reused afterwards, so its signals are connected once and
// one click causes one action.
void FollowsUi::ShowPopup()
{
    if (!m_popup) {
        m_popup = new FollowsPopup(m_session, *m_model, &m_window);
        connect(m_popup, &FollowsPopup::followAsked, this, [this] { FollowCurrent(); });
        connect(m_popup, &FollowsPopup::listAsked, this,
                [this](const std::string& id) { List(id); });
        connect(m_popup, &FollowsPopup::unfollowAsked, this,
                [this](const std::string& id) { Unfollow(id); });
        connect(m_popup, &FollowsPopup::checkAsked, this, [this] { CheckNow(); });
        connect(m_popup, &FollowsPopup::changeAsked, this,
                [this](const std::string& id) { Change(id); });
        connect(m_popup, &FollowsPopup::importAsked, this, [this] { Import(); });
        connect(m_popup, &FollowsPopup::exportAsked, this, [this] { Export(); });
    }
    // Brings the follow button up to date, which a popup made just now has not been told about.
    UpdateStar();
    // The width is used below, so the size must be settled first. The popup's right edge meets the
    // field's: with the field ending at x = 900 and a popup 520 wide, it starts at 380.
    m_popup->adjustSize();
    const QPoint below = m_field.mapToGlobal(QPoint(m_field.width(), m_field.height()));
    m_popup->move(below.x() - m_popup->width(), below.y());
    m_popup->show();
}

// Opens the dialog for the search now in the window. A running search is refused, because its rows
// are not complete and a video still to come would later count as new.
void FollowsUi::FollowCurrent()
{
    SearchSession& searches = m_window.Searches();
    const std::string& words = searches.Words();
    const std::string& source = m_session.settings.source;
    if (words.empty() || searches.Running()) {
        m_window.SetStatus(m_session.text[Text::StatusNothingToFollow]);
        return;
    }
    // Asked before the dialog opens, so the user does not fill in a form for a follow that exists
    // already.
    if (const Follow* followed = m_list->FollowOf(source, words, searches.Filters())) {
        m_window.SetStatus(Filled(m_session.text[Text::StatusAlreadyFollowed], {followed->name}));
        return;
    }
    Follow follow;
    follow.words = words;
    follow.source = source;
    follow.filters = searches.Filters();
    follow.name = DefaultFollowName(source, words);
    // The rows listed now were brought by this search: what is there now counts as seen.
    std::vector<std::string> listed;
    const ResultModel& results = m_window.Results();
    const std::unordered_set<std::string>& brought = searches.PagedIds();
    for (int row = 0; row < results.rowCount(); ++row) {
        std::string id(results.Record(row).id);
        if (brought.count(id) != 0) {  // rows an earlier search listed are not this one's
            listed.push_back(std::move(id));
        }
    }
    auto* dialog = new FollowDialog(m_session.text, follow, m_session.settings.lastFolder,
                                    m_window.ListDownloads() != nullptr, false, &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The ids are captured by value, as another search may replace the rows while the dialog is
    // open. The dialog itself can still be read here, because closing it only schedules its
    // deletion.
    connect(dialog, &QDialog::accepted, this, [this, dialog, listed] {
        const Follow chosen = dialog->Chosen();
        // The folder is remembered only when something will be saved there: the follow fetches by
        // itself, or some of the latest videos are wanted now. Otherwise the field may hold just
        // the folder that was offered.
        if (const FollowList::Latest latest = dialog->Latest();
            !chosen.folder.empty() || latest.count > 0) {
            m_session.kept.SetLastFolder(latest.folder);  // the chooser opens there next time
        }
        // Add has the last word even after the test above: the user may have chosen another length
        // in the dialog, and the list may have changed while it was open. Each refusal has its own
        // status text.
        const FollowList::Added added = m_list->Add(chosen, listed, dialog->Latest(), Now());
        const UiText& text = m_session.text;
        if (added == FollowList::Added::Elsewhere) {
            m_window.SetStatus(text[Text::FollowsElsewhere]);
        } else if (added == FollowList::Added::TooMany) {
            m_window.SetStatus(text[Text::StatusTooManyFollows]);
        } else if (added == FollowList::Added::Already) {
            m_window.SetStatus(Filled(text[Text::StatusAlreadyFollowed], {chosen.name}));
        } else {
            // The number of hours chooses the plural form and also fills the sentence, so 1 gets
            // the singular.
            const int hours = m_session.settings.followHours;
            m_window.SetStatus(
                Filled(PluralForm(text[Text::StatusFollowing], static_cast<std::size_t>(hours)),
                       {chosen.name, std::to_string(hours)}));
        }
        UpdateStar();
    });
    dialog->open();
}

// Reached through the popup's signal, so m_popup is set when it is hidden here. An id that is no
// longer in the list is ignored without a question.
void FollowsUi::Unfollow(const std::string& id)
{
    const Follow* follow = m_list->Find(id);
    if (follow == nullptr) {
        return;
    }
    // What a follow has seen goes with it: asked once, as a download again is.
    m_popup->hide();
    auto* question = new QMessageBox(QMessageBox::Question, Q(m_session.text[Text::Unfollow]),
                                     Q(Filled(m_session.text[Text::AskUnfollow], {follow->name})),
                                     QMessageBox::Yes | QMessageBox::No, &m_window);
    question->setObjectName(QStringLiteral("unfollowQuestion"));
    question->setTextFormat(Qt::PlainText);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    connect(question, &QMessageBox::finished, this, [this, question, id] {
        // Looked up again by id: the list may have changed while the question was open, and the
        // pointer from before may no longer be valid.
        const Follow* gone = m_list->Find(id);
        // Anything but Yes counts as no, including Escape and closing the box.
        if (question->clickedButton() != question->button(QMessageBox::Yes) || gone == nullptr) {
            return;
        }
        // Copied first, because Remove ends the follow that the pointer refers to and the status
        // line still needs its name.
        const std::string name = gone->name;
        if (m_list->Remove(id)) {
            m_window.SetStatus(Filled(m_session.text[Text::StatusUnfollowed], {name}));
        } else {
            m_window.SetStatus(m_session.text[Text::FollowsElsewhere]);
        }
        UpdateStar();
    });
    question->open();
}

void FollowsUi::Change(const std::string& id)
{
    const Follow* follow = m_list->Find(id);
    if (follow == nullptr) {
        return;
    }
    // Tested before the dialog opens, so nobody edits a follow whose change could not be kept.
    if (!m_list->Keeper()) {
        m_window.SetStatus(m_session.text[Text::FollowsElsewhere]);
        return;
    }
    auto* dialog = new FollowDialog(m_session.text, *follow, m_session.settings.lastFolder,
                                    m_window.ListDownloads() != nullptr, true, &m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog works on its own copy, so the list sees nothing until it is accepted. Chosen
    // keeps the follow's id, by which the change finds its place.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const Follow chosen = dialog->Chosen();
        if (m_list->Change(chosen)) {
            m_window.SetStatus(Filled(m_session.text[Text::StatusFollowChanged], {chosen.name}));
        }
    });
    dialog->open();
}

void FollowsUi::List(const std::string& id)
{
    const Follow* follow = m_list->Find(id);
    if (follow == nullptr) {
        return;
    }
    // Set before the search is shown, so that SearchEnded knows which follow the results belong
    // to, however soon it is called.
    m_listing = id;
    m_window.ShowSearch(follow->source, follow->words, follow->filters);
}

// To be called when a search in the window ends. It decides whether the rows belong to the follow
// opened by List and, if so, marks its new videos and counts them as seen.
void FollowsUi::SearchEnded()
{
    SearchSession& searches = m_window.Searches();
    const Follow* follow = m_listing.empty() ? nullptr : m_list->Find(m_listing);
    // Other words mean that the user has searched for something else, and a missing follow was
    // removed meanwhile. Both end the listing and clear the marks. After a match m_listing is
    // kept, so a further end with the same words is treated the same way.
    if (follow == nullptr || follow->words != searches.Words()) {
        m_listing.clear();
        m_window.Results().SetFresh({}, {});
        UpdateStar();
        return;
    }
    // A failed search leaves the news untouched, so a video is not taken as seen when its row may
    // not have arrived.
    if (!follow->fresh.empty() && !searches.LastError().Failed()) {
        // Only the new videos the rows show are looked at; the others stay counted.
        const ResultModel& results = m_window.Results();
        std::unordered_set<std::string> shown;
        // A set of its own makes each row a quick lookup. With new videos a, b and c and rows for
        // a and c, shown becomes {a, c} and b remains new.
        const std::unordered_set<std::string> fresh(follow->fresh.begin(), follow->fresh.end());
        for (int row = 0; row < results.rowCount(); ++row) {
            std::string id(results.Record(row).id);
            if (fresh.count(id) != 0) {
                shown.insert(std::move(id));
            }
        }
        // The rows are marked from shown, not from the follow, so the marks stay visible although
        // Looked takes the same videos off the count. The follow is not read again after that
        // call, which changes it.
        m_window.Results().SetFresh(shown, Q(m_session.text[Text::FreshTip]));
        m_list->Looked(follow->id, shown);
    }
    UpdateStar();
}

// Returns whether a round was started; false when the follows are kept elsewhere or the list
// declines.
bool FollowsUi::CheckNow()
{
    Start();  // a check handed over before the window stood reads the follows first
    if (!m_list->Keeper()) {
        m_window.SetStatus(m_session.text[Text::FollowsElsewhere]);
        return false;
    }
    const bool started = m_list->CheckAll(Now());
    // With no follows a round may still count as started, but there is nothing to announce.
    if (started && !m_list->Follows().empty()) {
        const std::size_t count = m_list->Follows().size();
        m_window.SetStatus(Filled(PluralForm(m_session.text[Text::StatusChecking], count),
                                  {std::to_string(count)}));
    }
    return started;
}

// Turns one round's lines into a single message. New videos take precedence: failures are
// mentioned only when no follow has news, and a round without either just says that it has ended.
void FollowsUi::RoundEnded(const std::vector<CheckLine>& lines)
{
    std::vector<FollowNews> news;
    for (const CheckLine& line : lines) {
        if (line.fresh == 0) {
            continue;
        }
        const Follow* follow = m_list->Find(line.followId);
        // Links go unquoted, since their names describe a channel and not search words. A follow
        // removed during the round can no longer be looked up and is quoted like a search.
        news.push_back({line.name, line.fresh, follow == nullptr || follow->source != "links"});
    }
    const std::string body = FollowNewsText(m_session.text, news);
    UpdateStar();
    if (body.empty()) {
        // The round's end replaces its "looking" line, and says what went wrong.
        const auto failed = static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [](const CheckLine& line) { return !line.problem.empty(); }));
        const UiText& text = m_session.text;
        m_window.SetStatus(failed == 0 ? text[Text::StatusCheckEnded]
                                       : Filled(PluralForm(text[Text::StatusCheckFailed], failed),
                                                {std::to_string(failed)}));
        return;
    }
    // One notification a round, whatever the number of follows and videos.
    m_desktop->Notify(Q(m_session.text[Text::NotifyFollowsTitle]), Q(body), {}, kShowFollows, {},
                      Q(m_session.text[Text::NotifyShow]));
    m_window.SetStatus(body);
}

// Reads follows from a file the user picks and adds those the list will take. Cancelling the
// chooser emits nothing, so nothing changes.
void FollowsUi::Import()
{
    auto* chooser = new QFileDialog(&m_window, Q(m_session.text[Text::FollowImport]));
    chooser->setObjectName(QStringLiteral("importFollowsChooser"));
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setNameFilters(
        {QStringLiteral("OPML, subscriptions.csv (*.opml *.xml *.csv)"), QStringLiteral("* (*)")});
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
        const std::string path = chosen.toStdString();
        // A local file of at most a few megabytes, read at once: nothing to wait for.
        FollowsImport read = ImportFollowsFile(path, m_list->Follows());
        const UiText& text = m_session.text;
        if (read.failure != ImportFailure::None) {
            m_window.SetStatus(Filled(text[Text::ImportUnreadable], {platform::ShownPath(path)}));
            return;
        }
        // Taken before the vector is moved into Import, after which its size means nothing.
        const std::size_t offered = read.follows.size();
        if (!m_list->Keeper()) {
            m_window.SetStatus(text[Text::FollowsElsewhere]);
            return;
        }
        // The list may take fewer than offered, and the rest joins the refused ones: with 10
        // offered, 8 taken and 1 refused while reading, the status line says 3 refused. Entries
        // already followed and those repeated in the file form one sum of their own.
        const std::size_t taken = m_list->Import(std::move(read.follows), Now());
        m_window.SetStatus(Filled(text[Text::StatusImported],
                                  {std::to_string(taken), platform::ShownPath(path),
                                   std::to_string(read.alreadyFollowed + read.repeated),
                                   std::to_string(read.refused + (offered - taken))}));
        UpdateStar();
    });
    chooser->open();
}

// Only reads the list, so it needs no test for who keeps the follows.
void FollowsUi::Export()
{
    auto* chooser = new QFileDialog(&m_window, Q(m_session.text[Text::FollowExport]),
                                    QStringLiteral("follows.opml"));
    chooser->setObjectName(QStringLiteral("exportFollowsChooser"));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setNameFilters({QStringLiteral("OPML (*.opml)")});
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
        const std::string path = chosen.toStdString();
        int error = 0;
        const UiText& text = m_session.text;
        // The follows are turned into OPML once the file is chosen, so changes made while the
        // chooser was open are included. On failure, error holds the system's reason for the
        // status line.
        if (!platform::WriteSynced(path, FollowsToOpml(m_list->Follows()),
                                   platform::WriteMode::Replace, error)) {
            m_window.SetStatus(Filled(text[Text::ExportFailed],
                                      {platform::ShownPath(path), std::strerror(error)}));
            return;
        }
        m_window.SetStatus(
            Filled(text[Text::StatusExported],
                   {std::to_string(m_list->Follows().size()), platform::ShownPath(path)}));
    });
    chooser->open();
}
