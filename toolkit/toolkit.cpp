// SPDX-License-Identifier: MIT
#include "toolkit/toolkit.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTextEdit>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

namespace tk {

namespace {

// Keeps Qt windows, controls, menus, fonts and images in maps under integer ids, all held by one
// Impl. Signals and event filters mostly push small Event records onto a queue, and the program
// takes them out one at a time with WaitEvent or PollEvent, which also run Qt's event processing;
// the resize and header-click hooks are called at once instead. InitApplication has to come before
// any window, and a window before its controls. The queue has no lock, so other threads go through
// PostControlText, PostHideWindow, PostProgress or PostWake, which hand their work to the GUI
// thread.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

// Widths and heights pass through here before Qt sees them: a layout that computes -5 for a narrow
// window gives a control of size 0.
int Clamp0(int value)
{
    return value < 0 ? 0 : value;
}

// Qt only keeps pointers to argc and argv: they must outlive the application object.
int g_argc = 1;
// Writable and of fixed size, because Qt expects a changeable argv; InitApplication puts at most
// 255 characters and a zero byte here.
char g_programName[256] = "korvana";
char* g_argv[] = {g_programName, nullptr};

}  // namespace

// Impl holds a pointer to the catcher, while the catcher's code needs the complete Impl, so the
// name is declared first.
class EventCatcher;

/// A report list's model: the cells stay in the program's own storage (a ListSource) and are
/// read only for the rows drawn. The row count is the model's own, so that it changes only
/// between the begin and end of a change, as views expect.
class SourceModel final : public QAbstractTableModel {
public:
    explicit SourceModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A valid parent means that a view asks for the children of a cell; a table has none, and
        // any other answer would make the tree view show nested rows.
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Rows are checked against the announced count, not the source's: the source may already
        // have grown while the views have not been told.
        if (!index.isValid() || m_source == nullptr || index.row() >= m_rows) {
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            // The text is fetched anew on each request, so a changed cell shows at its next
            // repaint without a copy to update here.
            return Q(m_source->CellText(index.row(), index.column()));
        }
        if (role == Qt::DecorationRole && index.column() == 0 && !m_icon.isNull()) {
            return m_icon;
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < static_cast<int>(m_headers.size())) {
            return m_headers[static_cast<std::size_t>(section)];
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    void insertColumn(int position, const QString& title)
    {
        // The position must lie between 0 and the present column count; AddListColumn clamps it
        // before calling.
        beginInsertColumns(QModelIndex(), position, position);
        m_headers.insert(m_headers.begin() + position, title);
        endInsertColumns();
    }
    QString header(int column) const
    {
        return column >= 0 && column < static_cast<int>(m_headers.size())
                   ? m_headers[static_cast<std::size_t>(column)]
                   : QString();
    }
    void setSource(const ListSource* source)
    {
        beginResetModel();
        m_source = source;
        // The source is borrowed: it must live until another one or null is set here, since later
        // paints read from it. Null leaves an empty list.
        m_rows = source ? source->RowCount() : 0;
        endResetModel();
    }
    // Tells no view about the change, so SetListSource calls this before setSource, whose reset
    // redraws the rows.
    void setIcon(const QIcon& icon) { m_icon = icon; }
    void rowsAdded()
    {
        const int now = m_source ? m_source->RowCount() : 0;
        // Handles growth only. A source that shrank or was replaced by other content needs reset
        // instead.
        if (now <= m_rows) {
            return;
        }
        // The range includes both ends: going from 3 rows to 5 announces rows 3 and 4. The count
        // may change only after this call, or views would see rows not yet announced.
        beginInsertRows(QModelIndex(), m_rows, now - 1);
        m_rows = now;
        endInsertRows();
    }
    void reset()
    {
        // A reset makes views drop the selection and the current row, so growing lists use
        // rowsAdded and sorted ones reordered.
        beginResetModel();
        m_rows = m_source ? m_source->RowCount() : 0;
        endResetModel();
    }
    /// Row i is now what was row order[i]; whatever points at a row follows it.
    void reordered(const std::vector<std::uint32_t>& order)
    {
        // An order of another length cannot be mapped row by row, so the list is read afresh and
        // the selection is lost.
        if (static_cast<int>(order.size()) != m_rows) {
            reset();
            return;
        }
        // Has to come before the persistent indexes are read below, because views and selection
        // models store their state in such indexes on this signal.
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> newRowOf(order.size());
        for (std::size_t row = 0; row < order.size(); ++row) {
            // Turns the order round: {2, 0, 1} says that old row 2 is now first, so newRowOf
            // becomes {1, 2, 0}. The entries must be the numbers 0 to n - 1, each once, since they
            // are used as positions here without a check.
            newRowOf[order[row]] = static_cast<int>(row);
        }
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            after.push_back(
                index.row() >= 0 && index.row() < m_rows
                    ? createIndex(newRowOf[static_cast<std::size_t>(index.row())], index.column())
                    : QModelIndex());
        }
        // Moves the stored indexes to the new rows, so that the selection and the current row stay
        // with their data and not with their place.
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    const ListSource* m_source = nullptr;
    std::vector<QString> m_headers;
    QIcon m_icon;
    // The count views have been told of; it can lag behind the source until rowsAdded or reset is
    // called.
    int m_rows = 0;
};

// The state behind one Toolkit, used from the GUI thread. Ids are looked up here, and the event
// filters and signal handlers write to the queue through a plain pointer to it.
struct Toolkit::Impl {
    // QPointer turns null when Qt deletes the widget, so a stale id is found as missing rather
    // than as a dangling pointer.
    std::map<int, QPointer<QWidget>> windows;
    std::map<int, QPointer<QWidget>> controls;
    // Lets CloseWindow find the controls that go with a window; it is filled together with
    // controls in place.
    std::map<int, int> controlWindow;
    std::map<int, QPointer<QMenu>> menus;
    std::map<int, QMenu*> openSubMenu;  // menu -> submenu receiving items
    // Keyed by item alone, not by menu: adding an item number a second time makes MenuItemText
    // report the newer one.
    std::map<int, QPointer<QAction>> actions;
    std::map<int, int> menuOwner;     // menu -> window the last ShowPopupMenu named
    std::optional<QPoint> menuPoint;  // where the list asked for its menu
    std::map<int, QFont> fonts;
    std::map<int, QImage> images;
    std::deque<Event> queue;
    std::function<void(int, int, int)> resizeHook;
    PictureDecoder decoder;
    int heldWindow = -1;      // input to this window is held back while it is busy
    int programClosing = -1;  // window being closed by CloseWindow: its close is not an event
    QObject context;          // lives on the GUI thread; receives posts from other threads
    EventCatcher* catcher = nullptr;
    QObject* holder = nullptr;  // an InputHolder, made when first needed

    // Gives null both for an id not in the map and for a widget that is already deleted, so
    // callers need only one check.
    QWidget* window(int id) const
    {
        const auto it = windows.find(id);
        return it == windows.end() ? nullptr : it->second.data();
    }
    QWidget* control(int id) const
    {
        const auto it = controls.find(id);
        return it == controls.end() ? nullptr : it->second.data();
    }
    QTreeView* list(int id) const { return qobject_cast<QTreeView*>(control(id)); }
    SourceModel* model(int id) const
    {
        // The cast holds because AddReportList is what registers a tree view as a control, and it
        // gives the view a SourceModel.
        QTreeView* view = list(id);
        return view ? static_cast<SourceModel*>(view->model()) : nullptr;
    }
    int windowId(const QObject* object) const
    {
        // A search by pointer through the open windows; -1 tells the event filter that the object
        // is not, or no longer, one of them.
        for (const auto& [id, w] : windows) {
            if (w.data() == object) {
                return id;
            }
        }
        return -1;
    }
    void push(Event event) { queue.push_back(event); }
    bool place(int id, int windowIdValue, QWidget* widget, int x, int y, int w, int h);
};

/// Turns window notifications into queued events; runs the layout hook inside the size
/// notification so the pass is complete before the Size event is taken.
/// A window property: 1 when Escape closes it, 2 when Enter does too.
constexpr const char* kCloseKeys = "korvanaCloseKeys";

// Sits on the windows themselves, not on their controls, and outlives them as a child of the
// Impl's context.
class EventCatcher final : public QObject {
public:
    explicit EventCatcher(Toolkit::Impl* impl) : m_impl(impl) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const int window = m_impl->windowId(watched);
        if (window < 0) {
            return QObject::eventFilter(watched, event);
        }
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::Close:
                // Let through while the Toolkit itself destroys the window: there is nobody left
                // to answer a Close event.
                if (m_impl->programClosing == window) {
                    return false;
                }
                // The window stays open and the request is only queued. The program decides and
                // calls CloseWindow if it agrees.
                event->ignore();
                m_impl->push({EventType::Close, window});
                return true;
            case QEvent::Resize:
                // The size a window gets before it is first shown is its build size, not a
                // resize by the user; a minimised window has no layout to pass.
                if (widget->isVisible() && !widget->isMinimized()) {
                    sized(window, widget);
                }
                break;
            case QEvent::KeyPress: {
                // Keys no control took: Escape (and Enter where asked) close the window.
                const int keys = widget->property(kCloseKeys).toInt();
                const int key = static_cast<QKeyEvent*>(event)->key();
                if ((keys > 0 && key == Qt::Key_Escape) ||
                    (keys > 1 && (key == Qt::Key_Return || key == Qt::Key_Enter))) {
                    // Queued as the same event as the close button's, so the program has a single
                    // way to handle both.
                    m_impl->push({EventType::Close, window});
                    return true;
                }
                break;
            }
            case QEvent::WindowStateChange: {
                const auto* change = static_cast<QWindowStateChangeEvent*>(event);
                // Size changes while minimised were passed over above, so the layout catches up
                // once when the window returns.
                if ((change->oldState() & Qt::WindowMinimized) && !widget->isMinimized()) {
                    sized(window, widget);
                }
                break;
            }
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void sized(int window, QWidget* widget)
    {
        // The window's own size is passed, which leaves out the frame. The hook runs inside Qt's
        // event delivery, so it must not close the window being resized.
        if (m_impl->resizeHook) {
            m_impl->resizeHook(window, widget->width(), widget->height());
        }
        m_impl->push({EventType::Size, window});
    }

    Toolkit::Impl* m_impl;
};

/// Reports left double-clicks anywhere in a list's viewport, on a row or not.
class DoubleClickCatcher final : public QObject {
public:
    DoubleClickCatcher(Toolkit::Impl* impl, int window, int id, QObject* parent)
        : QObject(parent), m_impl(impl), m_window(window), m_id(id)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Installed on the list's viewport, because that child, not the view itself, receives the
        // mouse events.
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_impl->push({EventType::Control, m_window, m_id, ControlEventType::LeftDoubleClick});
        }
        // The event is passed on, so the list still does its own work on a double-click.
        return QObject::eventFilter(watched, event);
    }

private:
    Toolkit::Impl* m_impl;
    int m_window;
    int m_id;
};

/// The Menu key and Shift+F10 ask a list for its menu at the current row, on every platform
/// (some deliver them only as keys).
class MenuKeyCatcher final : public QObject {
public:
    // The list is also the parent, so the filter goes when the list does and m_list needs no
    // check.
    explicit MenuKeyCatcher(QTreeView* list) : QObject(list), m_list(list) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_list && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Compares the modifiers as a whole, so Ctrl+Shift+F10 does not count.
            const bool shiftF10 =
                key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
            if (key->key() == Qt::Key_Menu || shiftF10) {
                const QRect row = m_list->visualRect(m_list->currentIndex());
                // In viewport coordinates, as the signal's handler expects. A current row at left
                // 0, top 40 and height 20 gives (20, 49); without a current row the menu opens
                // near the list's top left corner.
                const QPoint at =
                    row.isValid() ? QPoint(row.left() + 20, row.center().y()) : QPoint(20, 10);
                Q_EMIT m_list->customContextMenuRequested(at);
                return true;
            }
        }
        return false;
    }

private:
    QTreeView* m_list;
};

/// Holds back the user's input to a busy window: clicks and keys do nothing there until it is
/// free again, except Escape, which asks to cancel what keeps it busy. Painting goes on.
class InputHolder final : public QObject {
public:
    explicit InputHolder(Toolkit::Impl* impl) : m_impl(impl) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const int held = m_impl->heldWindow;
        // This filter sees the events of the whole application, so it leaves early; the type check
        // also makes the cast to QWidget below valid.
        if (held < 0 || !watched->isWidgetType()) {
            return false;
        }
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
        // Compares top-level windows, so that controls inside the busy window are held while
        // message boxes and other windows still work.
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window != m_impl->window(held)) {
            return false;
        }
        // Only the press is reported: the release and the shortcut check of the same key come
        // through here too and would queue the cancel again.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_impl->push({EventType::Cancel, held});
        }
        return true;
    }

private:
    Toolkit::Impl* m_impl;
};

bool Toolkit::Impl::place(int id, int windowIdValue, QWidget* widget, int x, int y, int w, int h)
{
    // The geometry is set before the control is shown, so it does not appear at a default place
    // first. The explicit show is needed because a child added to a visible window starts out
    // hidden.
    widget->setGeometry(x, y, Clamp0(w), Clamp0(h));
    widget->show();
    // One map serves all windows, so an id has to be unique across them; a second use redirects
    // the id to the new widget.
    controls[id] = widget;
    controlWindow[id] = windowIdValue;
    return true;
}

void Toolkit::InitApplication(const char* programName)
{
    // A second call changes nothing, not even the program name, since Qt allows one application
    // object.
    if (QApplication::instance() != nullptr) {
        return;
    }
    if (programName != nullptr) {
        // Leaves room for the zero byte: a name of 300 characters is cut to 255.
        const std::size_t n =
            std::min(sizeof g_programName - 1, std::char_traits<char>::length(programName));
        std::copy_n(programName, n, g_programName);
        g_programName[n] = '\0';
    }
    new QApplication(g_argc, g_argv);  // lives until the process ends
    // The desktop entry and the windows name the same application: the application id on
    // Wayland, and on X11 the window class, which Qt takes from the application's name
    // (StartupWMClass=korvana), whatever the program file is called.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvana.Korvana"));
    QCoreApplication::setApplicationName(QStringLiteral("korvana"));
}

void Toolkit::UseQtTranslations(const std::string& language)
{
    // Remembers the installed translator between calls, so that a change of language replaces it
    // instead of stacking a second one on top.
    static QTranslator* translator = nullptr;
    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    // Qt's built-in texts are English, so removing the old translator is enough.
    if (language == "en") {
        return;
    }
    auto* loaded = new QTranslator;
    // For "de" this looks for qtbase_de in Qt's own translation folder. If it is not there, Qt's
    // texts stay English.
    if (loaded->load(QStringLiteral("qtbase_") + Q(language),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(loaded);
        translator = loaded;
    } else {
        delete loaded;
    }
}

Toolkit::Toolkit() : m_impl(std::make_unique<Impl>())
{
    m_impl->catcher = new EventCatcher(m_impl.get());
    // As a child of the context, the catcher is deleted together with the Impl.
    m_impl->catcher->setParent(&m_impl->context);
}

Toolkit::~Toolkit()
{
    // The busy cursor belongs to the whole application and would stay after this object is gone;
    // any window number will do to end it.
    SetBusy(-1, false);
    for (auto& [id, menu] : m_impl->menus) {
        // The menus have no parent widget, so nothing else deletes them; their submenus and
        // actions go with them.
        delete menu.data();
    }
    for (auto& [id, window] : m_impl->windows) {
        // Set for each window in turn, so that a close notification during its destruction is
        // neither refused nor queued.
        m_impl->programClosing = id;
        delete window.data();
    }
}

bool Toolkit::OpenWindow(int id, const std::string& title, int x, int y, int width, int height,
                         WindowKind kind)
{
    auto* window = new QWidget(nullptr);
    // Naming the hints one by one takes the choice from the window manager: a window that is not
    // sizable gets no maximise button.
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    if (kind == WindowKind::Sizable) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    if (kind == WindowKind::ToolHidden) {
        // Replaces the flags altogether; such a window also stays hidden until ShowToolWindow.
        flags =
            Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    window->setWindowFlags(flags);
    window->setWindowTitle(Q(title));
    // Closing must not delete the window behind the program's back; CloseWindow and the destructor
    // do that.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->move(x, y);
    if (kind == WindowKind::Sizable) {
        window->resize(Clamp0(width), Clamp0(height));
    } else {
        // Makes the minimum equal to the maximum, which ResizeWindow later reads as the sign of a
        // fixed window.
        window->setFixedSize(Clamp0(width), Clamp0(height));
    }
    window->installEventFilter(m_impl->catcher);
    m_impl->windows[id] = window;
    if (kind != WindowKind::ToolHidden) {
        window->show();
    }
    return true;
}

bool Toolkit::IsWindowOpen(int id) const
{
    return m_impl->window(id) != nullptr;
}

int Toolkit::WindowInnerWidth(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w ? w->width() : 0;
}

int Toolkit::WindowInnerHeight(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w ? w->height() : 0;
}

int Toolkit::WindowX(int id) const
{
    // Both x() and move() count from the outer frame, so a position read here can be given back to
    // ResizeWindow unchanged.
    const QWidget* w = m_impl->window(id);
    return w ? w->x() : 0;
}

int Toolkit::WindowY(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w ? w->y() : 0;
}

void Toolkit::ResizeWindow(int id, int x, int y, int width, int height)
{
    QWidget* w = m_impl->window(id);
    if (w == nullptr) {
        return;
    }
    w->move(x == kKeep ? w->x() : x, y == kKeep ? w->y() : y);
    const int newW = width == kKeep ? w->width() : Clamp0(width);
    const int newH = height == kKeep ? w->height() : Clamp0(height);
    // On a fixed window a plain resize would be held to the old limits, so the limits themselves
    // are moved to the new size.
    if (w->minimumSize() == w->maximumSize()) {
        w->setFixedSize(newW, newH);
    } else {
        w->resize(newW, newH);
    }
}

void Toolkit::SetWindowMinimumSize(int id, int innerWidth, int innerHeight)
{
    if (QWidget* w = m_impl->window(id)) {
        // The kKeep value takes the present size as the minimum, so the window can then grow but
        // not shrink in that direction.
        w->setMinimumSize(innerWidth == kKeep ? w->width() : Clamp0(innerWidth),
                          innerHeight == kKeep ? w->height() : Clamp0(innerHeight));
    }
}

void Toolkit::EnableWindow(int id, bool enabled)
{
    if (QWidget* w = m_impl->window(id)) {
        w->setEnabled(enabled);
    }
}

bool Toolkit::IsWindowEnabled(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w != nullptr && w->isEnabled();
}

void Toolkit::HideWindow(int id, bool hidden)
{
    if (QWidget* w = m_impl->window(id)) {
        w->setVisible(!hidden);
    }
}

bool Toolkit::IsWindowVisible(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w != nullptr && w->isVisible();
}

void Toolkit::ShowToolWindow(int id)
{
    if (QWidget* w = m_impl->window(id)) {
        w->show();
    }
}

void Toolkit::BringToFront(int id)
{
    if (QWidget* w = m_impl->window(id)) {
        // Raising alone leaves a minimised window minimised, so it is restored first.
        if (w->isMinimized()) {
            w->showNormal();
        }
        w->raise();
        w->activateWindow();
    }
}

void Toolkit::CloseWindow(int id)
{
    QWidget* w = m_impl->window(id);
    // Taken out of the map before it is deleted, so the event catcher no longer knows the window
    // and its last notifications queue nothing.
    m_impl->windows.erase(id);
    if (w == nullptr) {
        return;
    }
    for (auto it = m_impl->controlWindow.begin(); it != m_impl->controlWindow.end();) {
        if (it->second == id) {
            m_impl->controls.erase(it->first);
            // Erasing returns the next entry; stepping on from the erased one would be invalid.
            it = m_impl->controlWindow.erase(it);
        } else {
            ++it;
        }
    }
    // Drops what was queued earlier for this window, so the program gets no event for an id it has
    // just closed.
    std::erase_if(m_impl->queue, [id](const Event& e) { return e.window == id; });
    // Deletes at once and takes the controls and shortcuts inside along. It must therefore not be
    // called from within an event of that window, such as its resize hook.
    delete w;
}

std::string Toolkit::WindowTitle(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w ? S(w->windowTitle()) : std::string();
}

void Toolkit::SetResizeHook(std::function<void(int, int, int)> hook)
{
    m_impl->resizeHook = std::move(hook);
}

bool Toolkit::AddEntry(int id, int window, int x, int y, int w, int h, const std::string& text,
                       EntryKind kind)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* entry = new QLineEdit(Q(text), parent);
    if (kind == EntryKind::Password) {
        entry->setEchoMode(QLineEdit::Password);
    } else if (kind == EntryKind::ReadOnly) {
        entry->setReadOnly(true);
    }
    return m_impl->place(id, window, entry, x, y, w, h);
}

bool Toolkit::AddButton(int id, int window, int x, int y, int w, int h, const std::string& text)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* button = new QPushButton(Q(text), parent);
    button->setAutoDefault(false);
    // The context object ends the connection when the Impl goes, so the handler cannot run with a
    // dead pointer.
    QObject::connect(button, &QPushButton::clicked, &m_impl->context,
                     [impl = m_impl.get(), window, id] {
                         impl->push({EventType::Control, window, id});
                     });
    return m_impl->place(id, window, button, x, y, w, h);
}

bool Toolkit::AddCheckBox(int id, int window, int x, int y, int w, int h, const std::string& text)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* box = new QCheckBox(Q(text), parent);
    // The clicked signal comes from the user's action and not from SetChecked, so setting the box
    // from the program queues nothing.
    QObject::connect(box, &QCheckBox::clicked, &m_impl->context, [impl = m_impl.get(), window, id] {
        impl->push({EventType::Control, window, id});
    });
    return m_impl->place(id, window, box, x, y, w, h);
}

bool Toolkit::AddStatusLine(int id, int window, int x, int y, int w, int h)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    // A status bar, so that screen readers know the role; its label carries the text.
    auto* bar = new QStatusBar(parent);
    bar->setSizeGripEnabled(false);
    // The id stands for the bar, and this label inside it has none; SetStatusText and StatusText
    // therefore search the bar for it.
    auto* label = new QLabel(bar);
    label->setTextFormat(Qt::RichText);
    // A click opens a link; Tab passes the line by, as it passes any status bar.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setFocusPolicy(Qt::NoFocus);
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    bar->addWidget(label, 1);
    return m_impl->place(id, window, bar, x, y, w, h);
}

void Toolkit::SetStatusText(int id, const std::string& text, const std::string& folder)
{
    auto* bar = qobject_cast<QStatusBar*>(m_impl->control(id));
    auto* label = bar != nullptr ? bar->findChild<QLabel*>() : nullptr;
    if (label == nullptr) {
        return;
    }
    // The label reads its text as markup, so a title such as "a<b" has to become "a&lt;b" or part
    // of it would vanish.
    const QString shown = Q(text).toHtmlEscaped();
    // Both values go into a single arg call, which fills the places in one pass. The encoded
    // address of "/tmp/a b" contains %20, and with two calls in a row the second would take that
    // for a place to fill.
    label->setText(
        folder.empty()
            ? shown
            : QStringLiteral("<a href=\"%1\">%2</a>")
                  .arg(QUrl::fromLocalFile(Q(folder)).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                       shown));
    // Keeps the plain words beside the markup, both for screen readers and for StatusText, which
    // reads them back from here.
    label->setAccessibleName(Q(text));
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

std::string Toolkit::StatusText(int id) const
{
    auto* bar = qobject_cast<QStatusBar*>(m_impl->control(id));
    auto* label = bar != nullptr ? bar->findChild<QLabel*>() : nullptr;
    return label != nullptr ? S(label->accessibleName()) : std::string();
}

void Toolkit::CopyToClipboard(const std::string& text)
{
    QGuiApplication::clipboard()->setText(Q(text));
}

bool Toolkit::AddDropDown(int id, int window, int x, int y, int w, int h,
                          const std::vector<std::string>& entries, int chosen)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* box = new QComboBox(parent);
    for (const std::string& entry : entries) {
        box->addItem(Q(entry));
    }
    // Done before the handler is connected. An index of -1 leaves the box without a choice.
    box->setCurrentIndex(chosen);
    // Only the user's choice is news; setting the entry from the program is not.
    QObject::connect(box, &QComboBox::activated, &m_impl->context,
                     [impl = m_impl.get(), window, id] {
                         impl->push({EventType::Control, window, id});
                     });
    return m_impl->place(id, window, box, x, y, w, h);
}

int Toolkit::DropDownIndex(int id) const
{
    const auto* box = qobject_cast<const QComboBox*>(m_impl->control(id));
    // Gives -1 for an unknown id or another kind of control as well as for a box with no entry
    // chosen.
    return box != nullptr ? box->currentIndex() : -1;
}

bool Toolkit::AddText(int id, int window, int x, int y, int w, int h, const std::string& text)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* label = new QLabel(parent);
    // Without this the label would guess the format, and text that looks like markup would be
    // drawn as such.
    label->setTextFormat(Qt::PlainText);
    label->setText(Q(text));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return m_impl->place(id, window, label, x, y, w, h);
}

bool Toolkit::AddFrame(int id, int window, int x, int y, int w, int h)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    return m_impl->place(id, window, new QGroupBox(parent), x, y, w, h);
}

bool Toolkit::AddPicture(int id, int window, int x, int y, int image)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* label = new QLabel(parent);
    const auto it = m_impl->images.find(image);
    int w = 0;
    int h = 0;
    // An unknown image still gives a control, empty and of size 0 by 0. A known one sets the size,
    // and the label has its own pixmap, so freeing the image later does not blank it.
    if (it != m_impl->images.end()) {
        label->setPixmap(QPixmap::fromImage(it->second));
        w = it->second.width();
        h = it->second.height();
    }
    return m_impl->place(id, window, label, x, y, w, h);
}

bool Toolkit::AddProgressBar(int id, int window, int x, int y, int w, int h)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    return m_impl->place(id, window, bar, x, y, w, h);
}

void Toolkit::SetProgress(int id, int permille)
{
    auto* bar = qobject_cast<QProgressBar*>(m_impl->control(id));
    if (bar == nullptr) {
        return;
    }
    if (permille < 0) {
        // A range without length makes Qt show a bar of unknown duration; Progress recognises this
        // and reports -1.
        bar->setRange(0, 0);
    } else {
        // Set again each time, because an earlier negative value may have left the range at 0 to
        // 0.
        bar->setRange(0, 1000);
        // Qt ignores a value outside the range, which would leave the bar where it was; 1200 is
        // shown as 1000 instead.
        bar->setValue(std::min(permille, 1000));
    }
}

int Toolkit::Progress(int id) const
{
    const auto* bar = qobject_cast<QProgressBar*>(m_impl->control(id));
    if (bar == nullptr) {
        return 0;
    }
    return bar->maximum() == 0 ? -1 : bar->value();
}

bool Toolkit::AddReportList(int id, int window, int x, int y, int w, int h,
                            const std::string& firstTitle, int firstWidth)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* list = new QTreeView(parent);
    // The list is its parent, so the model is deleted with the list; the source it reads from is
    // not.
    auto* model = new SourceModel(list);
    model->insertColumn(0, Q(firstTitle));
    list->setModel(model);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    // Lets the view measure one row and use that height for the rest, so a long list need not
    // fetch all its cells for layout.
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view must not sort by itself: the program orders its own storage and reports it through
    // ListRowsReordered.
    list->setSortingEnabled(false);
    list->header()->setStretchLastSection(false);
    // Lets a column shrink to nothing, which HideListColumn relies on.
    list->header()->setMinimumSectionSize(0);
    // Keeps the columns in model order, so a column number means the same place on the screen.
    list->header()->setSectionsMovable(false);
    list->setColumnWidth(0, firstWidth);
    // The mouse's right button, the Menu key and Shift+F10 alike; the menu opens where it
    // was asked for (under the mouse, or at the current row).
    QObject::connect(list, &QTreeView::customContextMenuRequested, &m_impl->context,
                     [impl = m_impl.get(), window, id, list](const QPoint& at) {
                         // Remembered for the next ShowPopupMenu, since by the time the event is
                         // taken the mouse may be elsewhere, or a key may have asked.
                         impl->menuPoint = list->viewport()->mapToGlobal(at);
                         impl->push({EventType::Control, window, id, ControlEventType::RightClick});
                     });
    list->viewport()->installEventFilter(new DoubleClickCatcher(m_impl.get(), window, id, list));
    list->installEventFilter(new MenuKeyCatcher(list));
    return m_impl->place(id, window, list, x, y, w, h);
}

void Toolkit::AddListColumn(int id, int position, const std::string& title, int width)
{
    QTreeView* list = m_impl->list(id);
    if (list == nullptr) {
        return;
    }
    SourceModel* model = m_impl->model(id);
    const int count = model->columnCount();
    // A position outside the list is moved to its nearest end instead of being refused.
    position = std::clamp(position, 0, count);
    std::vector<int> widths;
    for (int c = 0; c < count; ++c) {
        widths.push_back(list->columnWidth(c));
    }
    // The widths are saved and set again because an insertion shifts the columns after it: {100,
    // 50} with a column of 70 at position 1 becomes {100, 70, 50}.
    widths.insert(widths.begin() + position, width);
    model->insertColumn(position, Q(title));
    // Runs up to and including the old count, as there is now one column more.
    for (int c = 0; c <= count; ++c) {
        list->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    }
}

bool Toolkit::ControlExists(int id) const
{
    return m_impl->control(id) != nullptr;
}

int Toolkit::ControlX(int id) const
{
    const QWidget* w = m_impl->control(id);
    return w ? w->x() : 0;
}

int Toolkit::ControlY(int id) const
{
    const QWidget* w = m_impl->control(id);
    return w ? w->y() : 0;
}

int Toolkit::ControlWidth(int id) const
{
    const QWidget* w = m_impl->control(id);
    return w ? w->width() : 0;
}

int Toolkit::ControlHeight(int id) const
{
    const QWidget* w = m_impl->control(id);
    return w ? w->height() : 0;
}

void Toolkit::ResizeControl(int id, int x, int y, int w, int h)
{
    QWidget* widget = m_impl->control(id);
    if (widget == nullptr) {
        return;
    }
    const QRect r = widget->geometry();
    // The values count from the inside of the parent window. Each kKeep leaves that one value as
    // it is, so a caller can move a control without knowing its size.
    widget->setGeometry(x == kKeep ? r.x() : x, y == kKeep ? r.y() : y,
                        w == kKeep ? r.width() : Clamp0(w), h == kKeep ? r.height() : Clamp0(h));
}

void Toolkit::EnableControl(int id, bool enabled)
{
    if (QWidget* w = m_impl->control(id)) {
        w->setEnabled(enabled);
    }
}

bool Toolkit::IsControlEnabled(int id) const
{
    const QWidget* w = m_impl->control(id);
    return w != nullptr && w->isEnabled();
}

void Toolkit::SetControlFont(int id, int font)
{
    QWidget* w = m_impl->control(id);
    const auto it = m_impl->fonts.find(font);
    // An unknown font number leaves the control's present font alone.
    if (w != nullptr && it != m_impl->fonts.end()) {
        w->setFont(it->second);
    }
}

std::string Toolkit::ControlText(int id) const
{
    QWidget* w = m_impl->control(id);
    if (auto* entry = qobject_cast<QLineEdit*>(w)) {
        return S(entry->text());
    }
    // Covers push buttons and check boxes alike, as both derive from QAbstractButton.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return S(button->text());
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return S(label->text());
    }
    if (auto* editor = qobject_cast<QTextEdit*>(w)) {
        return S(editor->toPlainText());
    }
    // Lists, drop-downs, frames and status lines end up here; a status line is read with
    // StatusText instead.
    return {};
}

void Toolkit::SetControlText(int id, const std::string& text)
{
    // Chooses by the widget's real type, as ControlText does, and ignores kinds without a text of
    // their own. The status line is one of these, so its text goes through SetStatusText.
    QWidget* w = m_impl->control(id);
    if (auto* entry = qobject_cast<QLineEdit*>(w)) {
        entry->setText(Q(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(Q(text));
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(Q(text));
    } else if (auto* editor = qobject_cast<QTextEdit*>(w)) {
        editor->setPlainText(Q(text));
    }
}

void Toolkit::SetAccessibleName(int id, const std::string& name)
{
    if (QWidget* w = m_impl->control(id)) {
        w->setAccessibleName(Q(name));
    }
}

bool Toolkit::IsChecked(int id) const
{
    const auto* box = qobject_cast<QCheckBox*>(m_impl->control(id));
    return box != nullptr && box->isChecked();
}

void Toolkit::SetChecked(int id, bool checked)
{
    if (auto* box = qobject_cast<QCheckBox*>(m_impl->control(id))) {
        box->setChecked(checked);
    }
}

void Toolkit::SetFocus(int id)
{
    if (QWidget* w = m_impl->control(id)) {
        w->setFocus(Qt::OtherFocusReason);
    }
}

int Toolkit::FocusedControl() const
{
    const QWidget* focus = QApplication::focusWidget();
    // The focus can sit on a part inside a control, so the search climbs from there through the
    // parents until it meets a registered one.
    for (const QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
        for (const auto& [id, control] : m_impl->controls) {
            if (control.data() == w) {
                return id;
            }
        }
    }
    return -1;
}

int Toolkit::ControlWindow(int id) const
{
    const auto it = m_impl->controlWindow.find(id);
    // CloseWindow removes these entries, so a control of a closed window gives -1 too.
    return it == m_impl->controlWindow.end() ? -1 : it->second;
}

void Toolkit::SetListSource(int id, const ListSource* source, int image)
{
    SourceModel* model = m_impl->model(id);
    if (model == nullptr) {
        return;
    }
    const auto it = m_impl->images.find(image);
    // The icon comes before the source, because the reset in setSource is what makes the view draw
    // both. An unknown image number clears the icon.
    model->setIcon(it != m_impl->images.end() ? QIcon(QPixmap::fromImage(it->second)) : QIcon());
    model->setSource(source);
}

void Toolkit::ListRowsAdded(int id)
{
    if (SourceModel* model = m_impl->model(id)) {
        // To be called after the source has grown, since the model asks it for the new count at
        // this moment.
        model->rowsAdded();
    }
}

void Toolkit::ListRowsReset(int id)
{
    if (SourceModel* model = m_impl->model(id)) {
        model->reset();
    }
}

void Toolkit::ListRowsReordered(int id, const std::vector<std::uint32_t>& order)
{
    if (SourceModel* model = m_impl->model(id)) {
        // To be called once the storage is already in its new order; order[i] names the former row
        // of what is now row i.
        model->reordered(order);
    }
}

std::string Toolkit::ListCellText(int id, int row, int column) const
{
    const SourceModel* model = m_impl->model(id);
    // Goes through the model as a view would. A row or column out of range gives an invalid index,
    // and so an empty text.
    return model ? S(model->data(model->index(row, column), Qt::DisplayRole).toString())
                 : std::string();
}

int Toolkit::ListRowCount(int id) const
{
    const SourceModel* model = m_impl->model(id);
    return model ? model->rowCount() : 0;
}

void Toolkit::SetRowSelected(int id, int row, bool selected)
{
    QTreeView* list = m_impl->list(id);
    if (list == nullptr || row < 0 || row >= list->model()->rowCount()) {
        return;
    }
    // One index is enough: the Rows flag widens it to all columns. Other selected rows are left as
    // they are.
    list->selectionModel()->select(
        list->model()->index(row, 0),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
            QItemSelectionModel::Rows);
}

std::vector<int> Toolkit::SelectedRows(int id) const
{
    std::vector<int> rows;
    const QTreeView* list = m_impl->list(id);
    if (list == nullptr) {
        return rows;
    }
    // The selection is kept as ranges, so this costs what is selected, not the whole list.
    for (const QItemSelectionRange& range : list->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            rows.push_back(row);
        }
    }
    // Ranges come in no fixed order and can share rows: 5 to 6 followed by 2 to 3 gives 2, 3, 5,
    // 6, with each row once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int Toolkit::FirstSelectedRow(int id) const
{
    const QTreeView* list = m_impl->list(id);
    if (list == nullptr) {
        return -1;
    }
    int first = -1;
    for (const QItemSelectionRange& range : list->selectionModel()->selection()) {
        // Only the tops of the ranges are compared, so a selection of thousands of rows costs no
        // more than its few ranges.
        if (first < 0 || range.top() < first) {
            first = range.top();
        }
    }
    return first;
}

int Toolkit::ListColumnCount(int id) const
{
    const SourceModel* model = m_impl->model(id);
    return model ? model->columnCount() : 0;
}

int Toolkit::ListColumnWidth(int id, int column) const
{
    const QTreeView* list = m_impl->list(id);
    return list ? list->header()->sectionSize(column) : 0;
}

std::string Toolkit::ListColumnTitle(int id, int column) const
{
    const SourceModel* model = m_impl->model(id);
    return model ? S(model->header(column)) : std::string();
}

void Toolkit::HideListColumn(int id, int column)
{
    QTreeView* list = m_impl->list(id);
    if (list == nullptr) {
        return;
    }
    // Fixed, so that the user cannot drag the column open again. The column stays in the model,
    // and the numbers of the others do not change.
    list->header()->setSectionResizeMode(column, QHeaderView::Fixed);
    list->header()->resizeSection(column, 0);
    list->header()->hideSection(column);
}

void Toolkit::SetHeaderClickHook(int id, std::function<void(int column)> hook)
{
    QTreeView* list = m_impl->list(id);
    if (list == nullptr) {
        return;
    }
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(false);
    // Each call adds a connection, so a second hook runs beside the first and does not replace it.
    // The hook is called straight from the click, not through the queue.
    QObject::connect(list->header(), &QHeaderView::sectionClicked, &m_impl->context,
                     [hook = std::move(hook)](int column) { hook(column); });
}

void Toolkit::SetListSortMark(int id, int column, bool ascending)
{
    QTreeView* list = m_impl->list(id);
    if (list == nullptr) {
        return;
    }
    // A negative column takes the mark away. Setting it only draws an arrow; the rows are sorted
    // by the program.
    list->header()->setSortIndicatorShown(column >= 0);
    list->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void Toolkit::CreatePopupMenu(int menu)
{
    // An id used before loses its old menu first, and deleting the null of a new id does nothing.
    delete m_impl->menus[menu].data();
    m_impl->menus[menu] = new QMenu;
    // This map holds plain pointers, and a submenu left open has just been deleted with its menu;
    // the entry would dangle.
    m_impl->openSubMenu.erase(menu);
}

void Toolkit::AddMenuItem(int menu, int item, const std::string& text)
{
    QMenu* target = m_impl->menus[menu].data();
    if (target == nullptr) {
        return;
    }
    // While a submenu is open, new items go into it; after CloseSubMenu they go into the menu
    // itself again.
    if (const auto sub = m_impl->openSubMenu.find(menu); sub != m_impl->openSubMenu.end()) {
        target = sub->second;
    }
    QAction* action = target->addAction(Q(text));
    QObject::connect(action, &QAction::triggered, &m_impl->context,
                     [impl = m_impl.get(), menu, item] {
                         // The window is looked up when the item is chosen, not when it is added,
                         // so one menu can serve several windows in turn.
                         impl->push({EventType::Menu, impl->menuOwner[menu], item});
                     });
    m_impl->actions[item] = action;
}

void Toolkit::OpenSubMenu(int menu, const std::string& text)
{
    if (QMenu* target = m_impl->menus[menu].data()) {
        // Submenus hang on the main menu and do not nest: opening a second one simply takes over
        // from the first.
        m_impl->openSubMenu[menu] = target->addMenu(Q(text));
    }
}

void Toolkit::CloseSubMenu(int menu)
{
    m_impl->openSubMenu.erase(menu);
}

void Toolkit::ShowPopupMenu(int menu, int window)
{
    if (QMenu* target = m_impl->menus[menu].data()) {
        m_impl->menuOwner[menu] = window;
        // The point the list stored comes first, and the mouse position is used when there is
        // none.
        const QPoint at = m_impl->menuPoint.value_or(QCursor::pos());
        // Used once, or the next menu opened without a list's request would appear at the old
        // place.
        m_impl->menuPoint.reset();
        // Returns at once, and the choice arrives later as a Menu event. For the point (300, 200)
        // the menu's corner is at (299, 199).
        target->popup(at - QPoint(1, 1));
    }
}

std::string Toolkit::MenuItemText(int item) const
{
    const auto it = m_impl->actions.find(item);
    // The action may have been deleted with its menu while the item number is still listed, hence
    // the second check.
    return (it != m_impl->actions.end() && it->second) ? S(it->second->text()) : std::string();
}

void Toolkit::AddShortcut(int window, const std::string& keys, int item)
{
    QWidget* w = m_impl->window(window);
    if (w == nullptr) {
        return;
    }
    // Portable form, so "Ctrl+F" is understood whatever the language of the interface. The window
    // owns the shortcut, which ends with it.
    auto* shortcut = new QShortcut(QKeySequence(Q(keys), QKeySequence::PortableText), w);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &m_impl->context,
                     [impl = m_impl.get(), window, item] {
                         // The same event as choosing the item from a menu, so the program need
                         // not know which way was used.
                         impl->push({EventType::Menu, window, item});
                     });
}

void Toolkit::AddCloseKeys(int window, bool withEnter)
{
    // The window's event catcher closes it on these keys when no control inside took them.
    if (QWidget* w = m_impl->window(window)) {
        w->setProperty(kCloseKeys, withEnter ? 2 : 1);
    }
}

void Toolkit::AddEnterShortcut(int window, int item)
{
    QWidget* w = m_impl->window(window);
    if (w == nullptr) {
        return;
    }
    // Qt has one key code for the main Enter key and another for the one on the number pad; both
    // must be registered.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), w);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &m_impl->context,
                         [impl = m_impl.get(), window, item] {
                             impl->push({EventType::Menu, window, item});
                         });
    }
}

void Toolkit::LoadFont(int font, const std::string& face, int points, bool bold)
{
    // Windows faces such as Tahoma are not known to fontconfig even where Debian's fonts-wine
    // ships them; make them known to this program rather than let a wider face clip captions.
    // Only the regular face: fonts-wine's bold Tahoma draws no heavier than the regular one,
    // while the regular face emboldened by the font engine looks bold.
    if (!QFontDatabase::hasFamily(Q(face))) {
        // For "Tahoma" this looks for tahoma.ttf in that folder.
        const QString file =
            QStringLiteral("/usr/share/wine/fonts/") + Q(face).toLower() + QStringLiteral(".ttf");
        if (QFile::exists(file)) {
            QFontDatabase::addApplicationFont(file);
        }
    }
    // Made even when the face is still unknown; Qt then draws with a substitute. Controls that
    // took an earlier font under this number keep it.
    QFont f(Q(face), points, bold ? QFont::Bold : QFont::Normal);
    m_impl->fonts[font] = f;
}

void Toolkit::CatchPixels(int image, int width, int height, const std::uint32_t* argb)
{
    // QImage does not copy the pixels it is given here: the array must stay in place for as long
    // as the image is kept or shared. A line is width * 4 bytes, with no gap between lines.
    m_impl->images[image] = QImage(reinterpret_cast<const uchar*>(argb), width, height, width * 4,
                                   QImage::Format_ARGB32);
}

bool Toolkit::LoadImage(int image, const std::string& path)
{
    // Removed first, so that after a failure the number stands for no image and not for the
    // previous one.
    m_impl->images.erase(image);
    if (m_impl->decoder) {
        int w = 0;
        int h = 0;
        std::string rgb;
        switch (m_impl->decoder(path, w, h, rgb)) {
            case Decoded::Picture:
                // The line length is given because QImage otherwise expects lines padded to 4
                // bytes: a width of 5 has 15 bytes here, not 16. The copy is needed because the
                // pixels belong to a local string, which must hold at least w * h * 3 bytes.
                m_impl->images[image] = QImage(reinterpret_cast<const uchar*>(rgb.data()), w, h,
                                               w * 3, QImage::Format_RGB888)
                                            .copy();
                return true;
            case Decoded::NoPicture:
                // The decoder's refusal is final: Qt's own loaders are tried only when it answers
                // NotMine or when no decoder is set.
                return false;
            case Decoded::NotMine:
                break;
        }
    }
    QImage picture;
    if (!picture.load(Q(path))) {
        return false;
    }
    m_impl->images[image] = picture;
    return true;
}

int Toolkit::ImageWidth(int image) const
{
    const auto it = m_impl->images.find(image);
    return it == m_impl->images.end() ? 0 : it->second.width();
}

int Toolkit::ImageHeight(int image) const
{
    const auto it = m_impl->images.find(image);
    return it == m_impl->images.end() ? 0 : it->second.height();
}

void Toolkit::FreeImage(int image)
{
    m_impl->images.erase(image);
}

void Toolkit::SetPictureDecoder(PictureDecoder decoder)
{
    m_impl->decoder = std::move(decoder);
}

bool Toolkit::OpenUrl(const std::string& url)
{
    const QUrl address(Q(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // Only web addresses with a host pass. A file: address or another scheme would otherwise start
    // whatever program the desktop has for it.
    if (!address.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        address.host().isEmpty()) {
        return false;
    }
    return QDesktopServices::openUrl(address);
}

bool Toolkit::AskYesNo(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::NoIcon, Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    // The box runs its own event loop until it is answered, so events of other windows can be
    // queued meanwhile. Closing it without a choice counts as no.
    return box.exec() == QMessageBox::Yes;
}

void Toolkit::ErrorBox(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::Critical, Q(caption), Q(text), QMessageBox::Ok);
    // A report quotes a server's or the downloader's words: shown as they came, never as
    // markup (a link in them would be one click from the desktop's opener).
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::string Toolkit::ChooseFolder(const std::string& title, const std::string& initial)
{
    QString start = Q(initial);
    // Takes off slashes at the end but keeps the root: "/home/a//" becomes "/home/a", and "/"
    // stays.
    while (start.size() > 1 && start.endsWith(QLatin1Char('/'))) {
        start.chop(1);
    }
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, Q(title), start);
    // A cancelled dialog gives an empty text, which callers can tell from a folder because a
    // chosen one ends in a slash.
    if (chosen.isEmpty()) {
        return {};
    }
    std::string folder = S(chosen);
    // The root already ends in a slash and must not become "//".
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

Toolkit::Area Toolkit::AvailableArea() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    // Leaves out panels and docks where the desktop reports them, unlike ScreenWidth and
    // ScreenHeight, which give the full screen.
    const QRect area = screen->availableGeometry();
    return {area.x(), area.y(), area.width(), area.height()};
}

int Toolkit::FrameWidth(int window) const
{
    const QWidget* w = m_impl->window(window);
    const int frame = w != nullptr ? w->frameGeometry().width() - w->width() : 0;
    // The frame is the outer width less the inner: 808 - 800 = 8. Before the window is shown, or
    // where the desktop does not report frames, the difference is 0 and the fixed 8 stands in.
    return frame > 0 ? frame : 8;
}

int Toolkit::FrameHeight(int window) const
{
    const QWidget* w = m_impl->window(window);
    const int frame = w != nullptr ? w->frameGeometry().height() - w->height() : 0;
    return frame > 0 ? frame : 32;
}

int Toolkit::ScreenWidth() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().width() : 0;
}

int Toolkit::ScreenHeight() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().height() : 0;
}

void Toolkit::SetBusy(int window, bool busy)
{
    // One filter on the application is made at the first call and then stays; heldWindow alone
    // switches it on and off.
    if (m_impl->holder == nullptr) {
        m_impl->holder = new InputHolder(m_impl.get());
        m_impl->holder->setParent(&m_impl->context);
        qApp->installEventFilter(m_impl->holder);
    }
    // Only a real change acts, so each override cursor is taken back exactly once. Calls do not
    // nest: a second window is not held while the first is, and one release frees it.
    if (busy && m_impl->heldWindow < 0) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_impl->heldWindow = window;
    } else if (!busy && m_impl->heldWindow >= 0) {
        // The window number plays no part in a release; whichever window is held becomes free.
        QApplication::restoreOverrideCursor();
        m_impl->heldWindow = -1;
    }
}

bool Toolkit::IsBusy(int window) const
{
    return m_impl->heldWindow == window;
}

Event Toolkit::WaitEvent()
{
    // A loop, because Qt returns after handling anything at all, and a repaint, for example,
    // queues no event for the program.
    while (m_impl->queue.empty()) {
        // Sleeps until something happens, so waiting costs no processor time; PostWake from
        // another thread ends the sleep.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const Event event = m_impl->queue.front();
    m_impl->queue.pop_front();
    return event;
}

Event Toolkit::PollEvent()
{
    // Qt is given a turn only when nothing is queued, so a program that polls while it works still
    // gets its events in order.
    if (m_impl->queue.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (m_impl->queue.empty()) {
        // A default Event means that nothing happened; unlike WaitEvent, this does not block.
        return {};
    }
    const Event event = m_impl->queue.front();
    m_impl->queue.pop_front();
    return event;
}

void Toolkit::PostEvent(const Event& event)
{
    // Goes straight into the queue without lock or wake-up, so it belongs to the GUI thread; other
    // threads use PostWake.
    m_impl->push(event);
}

void Toolkit::PostControlText(int id, const std::string& text)
{
    // Runs on the context's thread at its next turn of event processing, with its own copy of the
    // text. Calls still waiting when the context is destroyed are dropped, so they cannot reach a
    // dead Toolkit.
    QMetaObject::invokeMethod(
        &m_impl->context, [this, id, text] { SetControlText(id, text); }, Qt::QueuedConnection);
}

void Toolkit::PostHideWindow(int id)
{
    // Queued like the text above. The id is looked up when the call runs, so a window closed in
    // the meantime is simply passed over.
    QMetaObject::invokeMethod(
        &m_impl->context, [this, id] { HideWindow(id, true); }, Qt::QueuedConnection);
}

void Toolkit::PostProgress(int id, int permille)
{
    // Calls from one thread run in the order they were posted, so the last value sent is the one
    // that remains.
    QMetaObject::invokeMethod(
        &m_impl->context, [this, id, permille] { SetProgress(id, permille); },
        Qt::QueuedConnection);
}

void Toolkit::PostWake()
{
    // Both wakes Qt and leaves an event in the queue; without the event WaitEvent would go back to
    // sleep.
    QMetaObject::invokeMethod(
        &m_impl->context, [impl = m_impl.get()] { impl->push({EventType::Wake}); },
        Qt::QueuedConnection);
}

QWidget* Toolkit::Widget(int id) const
{
    // Controls are looked up first, so where a control and a window share a number the control is
    // returned. Null means neither exists.
    if (QWidget* w = m_impl->control(id)) {
        return w;
    }
    return m_impl->window(id);
}

}  // namespace tk
