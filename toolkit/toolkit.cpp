// SPDX-License-Identifier: MIT
#include "toolkit/toolkit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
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
#include <QKeySequence>
#include <QLabel>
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
#include <QTextEdit>
#include <QTreeWidget>
#include <QUrl>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <deque>
#include <map>

namespace tk {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

int Clamp0(int value)
{
    return value < 0 ? 0 : value;
}

// Qt only keeps pointers to argc and argv: they must outlive the application object.
int g_argc = 1;
char g_programName[256] = "korvana";
char* g_argv[] = {g_programName, nullptr};

}  // namespace

class EventCatcher;

struct Toolkit::Impl {
    std::map<int, QPointer<QWidget>> windows;
    std::map<int, QPointer<QWidget>> controls;
    std::map<int, int> controlWindow;
    std::map<int, QPointer<QMenu>> menus;
    std::map<int, QMenu*> openSubMenu;  // menu -> submenu receiving items
    std::map<int, QPointer<QAction>> actions;
    std::map<int, int> menuOwner;  // menu -> window the last ShowPopupMenu named
    std::map<int, QFont> fonts;
    std::map<int, QImage> images;
    std::deque<Event> queue;
    std::function<void(int, int, int)> resizeHook;
    PictureDecoder decoder;
    int programClosing = -1;  // window being closed by CloseWindow: its close is not an event
    QObject context;          // lives on the GUI thread; receives posts from other threads
    EventCatcher* catcher = nullptr;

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
    QTreeWidget* list(int id) const { return qobject_cast<QTreeWidget*>(control(id)); }
    int windowId(const QObject* object) const
    {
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
                if (m_impl->programClosing == window) {
                    return false;
                }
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
            case QEvent::WindowStateChange: {
                const auto* change = static_cast<QWindowStateChangeEvent*>(event);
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
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_impl->push({EventType::Control, m_window, m_id, ControlEventType::LeftDoubleClick});
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Toolkit::Impl* m_impl;
    int m_window;
    int m_id;
};

bool Toolkit::Impl::place(int id, int windowIdValue, QWidget* widget, int x, int y, int w, int h)
{
    widget->setGeometry(x, y, Clamp0(w), Clamp0(h));
    widget->show();
    controls[id] = widget;
    controlWindow[id] = windowIdValue;
    return true;
}

void Toolkit::InitApplication(const char* programName)
{
    if (QApplication::instance() != nullptr) {
        return;
    }
    if (programName != nullptr) {
        const std::size_t n =
            std::min(sizeof g_programName - 1, std::char_traits<char>::length(programName));
        std::copy_n(programName, n, g_programName);
        g_programName[n] = '\0';
    }
    new QApplication(g_argc, g_argv);  // lives until the process ends
}

Toolkit::Toolkit() : m_impl(std::make_unique<Impl>())
{
    m_impl->catcher = new EventCatcher(m_impl.get());
    m_impl->catcher->setParent(&m_impl->context);
}

Toolkit::~Toolkit()
{
    for (auto& [id, menu] : m_impl->menus) {
        delete menu.data();
    }
    for (auto& [id, window] : m_impl->windows) {
        m_impl->programClosing = id;
        delete window.data();
    }
}

bool Toolkit::OpenWindow(int id, const std::string& title, int x, int y, int width, int height,
                         WindowKind kind)
{
    auto* window = new QWidget(nullptr);
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    if (kind == WindowKind::Sizable) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    if (kind == WindowKind::ToolHidden) {
        flags =
            Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    window->setWindowFlags(flags);
    window->setWindowTitle(Q(title));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->move(x, y);
    if (kind == WindowKind::Sizable) {
        window->resize(Clamp0(width), Clamp0(height));
    } else {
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
    const QWidget* w = m_impl->window(id);
    return w ? w->x() : 0;
}

int Toolkit::WindowY(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w ? w->y() : 0;
}

bool Toolkit::IsWindowMinimized(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w != nullptr && w->isMinimized();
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
    if (w->minimumSize() == w->maximumSize()) {
        w->setFixedSize(newW, newH);
    } else {
        w->resize(newW, newH);
    }
}

void Toolkit::SetWindowMinimumSize(int id, int innerWidth, int innerHeight)
{
    if (QWidget* w = m_impl->window(id)) {
        w->setMinimumSize(innerWidth == kKeep ? w->width() : Clamp0(innerWidth),
                          innerHeight == kKeep ? w->height() : Clamp0(innerHeight));
    }
}

int Toolkit::WindowMinimumWidth(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w ? w->minimumWidth() : 0;
}

int Toolkit::WindowMinimumHeight(int id) const
{
    const QWidget* w = m_impl->window(id);
    return w ? w->minimumHeight() : 0;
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
    m_impl->windows.erase(id);
    if (w == nullptr) {
        return;
    }
    for (auto it = m_impl->controlWindow.begin(); it != m_impl->controlWindow.end();) {
        if (it->second == id) {
            m_impl->controls.erase(it->first);
            it = m_impl->controlWindow.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(m_impl->queue, [id](const Event& e) { return e.window == id; });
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
    QObject::connect(box, &QCheckBox::clicked, &m_impl->context, [impl = m_impl.get(), window, id] {
        impl->push({EventType::Control, window, id});
    });
    return m_impl->place(id, window, box, x, y, w, h);
}

bool Toolkit::AddText(int id, int window, int x, int y, int w, int h, const std::string& text)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* label = new QLabel(Q(text), parent);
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
    if (it != m_impl->images.end()) {
        label->setPixmap(QPixmap::fromImage(it->second));
        w = it->second.width();
        h = it->second.height();
    }
    return m_impl->place(id, window, label, x, y, w, h);
}

bool Toolkit::AddEditor(int id, int window, int x, int y, int w, int h)
{
    QWidget* parent = m_impl->window(window);
    if (parent == nullptr) {
        return false;
    }
    auto* editor = new QTextEdit(parent);
    editor->setAcceptRichText(false);
    return m_impl->place(id, window, editor, x, y, w, h);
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
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, 1000);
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
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(1);
    list->setHeaderLabels({Q(firstTitle)});
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setSortingEnabled(false);
    list->header()->setStretchLastSection(false);
    list->header()->setMinimumSectionSize(0);
    list->header()->setSectionsMovable(false);
    list->setColumnWidth(0, firstWidth);
    QObject::connect(list, &QTreeWidget::customContextMenuRequested, &m_impl->context,
                     [impl = m_impl.get(), window, id] {
                         impl->push({EventType::Control, window, id, ControlEventType::RightClick});
                     });
    list->viewport()->installEventFilter(new DoubleClickCatcher(m_impl.get(), window, id, list));
    return m_impl->place(id, window, list, x, y, w, h);
}

void Toolkit::AddListColumn(int id, int position, const std::string& title, int width)
{
    QTreeWidget* list = m_impl->list(id);
    if (list == nullptr) {
        return;
    }
    QTreeWidgetItem* header = list->headerItem();
    const int count = list->columnCount();
    position = std::clamp(position, 0, count);
    list->setColumnCount(count + 1);
    // Shift titles right of the new column; rows are added after the columns exist.
    for (int c = count; c > position; --c) {
        header->setText(c, header->text(c - 1));
        list->setColumnWidth(c, list->columnWidth(c - 1));
    }
    header->setText(position, Q(title));
    list->setColumnWidth(position, width);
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

void Toolkit::HideControl(int id, bool hidden)
{
    if (QWidget* w = m_impl->control(id)) {
        w->setVisible(!hidden);
    }
}

bool Toolkit::IsControlVisible(int id) const
{
    const QWidget* w = m_impl->control(id);
    return w != nullptr && w->isVisibleTo(w->window());
}

void Toolkit::SetControlFont(int id, int font)
{
    QWidget* w = m_impl->control(id);
    const auto it = m_impl->fonts.find(font);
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
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return S(button->text());
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return S(label->text());
    }
    if (auto* editor = qobject_cast<QTextEdit*>(w)) {
        return S(editor->toPlainText());
    }
    return {};
}

void Toolkit::SetControlText(int id, const std::string& text)
{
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
    return it == m_impl->controlWindow.end() ? -1 : it->second;
}

void Toolkit::AddListRow(int id, int position, const std::string& text, int image)
{
    QTreeWidget* list = m_impl->list(id);
    if (list == nullptr) {
        return;
    }
    auto* item = new QTreeWidgetItem;
    const QStringList cells = Q(text).split(QLatin1Char('\n'));
    for (int c = 0; c < cells.size() && c < list->columnCount(); ++c) {
        item->setText(c, cells[c]);
    }
    const auto it = m_impl->images.find(image);
    if (it != m_impl->images.end()) {
        item->setIcon(0, QIcon(QPixmap::fromImage(it->second)));
    }
    position = std::clamp(position, 0, list->topLevelItemCount());
    list->insertTopLevelItem(position, item);
}

std::string Toolkit::ListCellText(int id, int row, int column) const
{
    const QTreeWidget* list = m_impl->list(id);
    const QTreeWidgetItem* item = list ? list->topLevelItem(row) : nullptr;
    return item ? S(item->text(column)) : std::string();
}

void Toolkit::SetListCellText(int id, int row, int column, const std::string& text)
{
    QTreeWidget* list = m_impl->list(id);
    if (QTreeWidgetItem* item = list ? list->topLevelItem(row) : nullptr) {
        item->setText(column, Q(text));
    }
}

int Toolkit::ListRowCount(int id) const
{
    const QTreeWidget* list = m_impl->list(id);
    return list ? list->topLevelItemCount() : 0;
}

bool Toolkit::IsRowSelected(int id, int row) const
{
    const QTreeWidget* list = m_impl->list(id);
    const QTreeWidgetItem* item = list ? list->topLevelItem(row) : nullptr;
    return item != nullptr && item->isSelected();
}

void Toolkit::SetRowSelected(int id, int row, bool selected)
{
    QTreeWidget* list = m_impl->list(id);
    if (QTreeWidgetItem* item = list ? list->topLevelItem(row) : nullptr) {
        item->setSelected(selected);
    }
}

int Toolkit::FirstSelectedRow(int id) const
{
    const QTreeWidget* list = m_impl->list(id);
    if (list == nullptr) {
        return -1;
    }
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->isSelected()) {
            return row;
        }
    }
    return -1;
}

void Toolkit::RemoveListRow(int id, int row)
{
    QTreeWidget* list = m_impl->list(id);
    if (list != nullptr && row >= 0 && row < list->topLevelItemCount()) {
        delete list->takeTopLevelItem(row);
    }
}

int Toolkit::ListColumnCount(int id) const
{
    const QTreeWidget* list = m_impl->list(id);
    return list ? list->columnCount() : 0;
}

int Toolkit::ListColumnWidth(int id, int column) const
{
    const QTreeWidget* list = m_impl->list(id);
    return list ? list->header()->sectionSize(column) : 0;
}

std::string Toolkit::ListColumnTitle(int id, int column) const
{
    const QTreeWidget* list = m_impl->list(id);
    return list ? S(list->headerItem()->text(column)) : std::string();
}

void Toolkit::HideListColumn(int id, int column)
{
    QTreeWidget* list = m_impl->list(id);
    if (list == nullptr) {
        return;
    }
    list->header()->setSectionResizeMode(column, QHeaderView::Fixed);
    list->header()->resizeSection(column, 0);
    list->header()->hideSection(column);
}

std::vector<std::string> Toolkit::ListColumnTexts(int id, int column) const
{
    std::vector<std::string> texts;
    const QTreeWidget* list = m_impl->list(id);
    if (list == nullptr) {
        return texts;
    }
    const int rows = list->topLevelItemCount();
    texts.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        texts.push_back(S(list->topLevelItem(row)->text(column)));
    }
    return texts;
}

void Toolkit::ReorderListRows(int id, const std::vector<int>& order)
{
    QTreeWidget* list = m_impl->list(id);
    if (list == nullptr || static_cast<int>(order.size()) != list->topLevelItemCount()) {
        return;
    }
    QTreeWidgetItem* current = list->currentItem();
    std::vector<bool> selected(order.size());
    for (std::size_t row = 0; row < order.size(); ++row) {
        selected[row] = list->topLevelItem(static_cast<int>(row))->isSelected();
    }
    const QList<QTreeWidgetItem*> items = list->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(items.size());
    for (const int from : order) {
        sorted.push_back(items[from]);
    }
    list->setUpdatesEnabled(false);
    list->addTopLevelItems(sorted);
    // Selection is set in ranges of neighbouring rows rather than row by row.
    QItemSelection selection;
    const QAbstractItemModel* model = list->model();
    const int lastColumn = list->columnCount() - 1;
    for (std::size_t row = 0; row < order.size();) {
        if (!selected[static_cast<std::size_t>(order[row])]) {
            ++row;
            continue;
        }
        std::size_t end = row;
        while (end + 1 < order.size() && selected[static_cast<std::size_t>(order[end + 1])]) {
            ++end;
        }
        selection.select(model->index(static_cast<int>(row), 0),
                         model->index(static_cast<int>(end), lastColumn));
        row = end + 1;
    }
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (current != nullptr) {
        list->selectionModel()->setCurrentIndex(list->indexFromItem(current),
                                                QItemSelectionModel::NoUpdate);
    }
    list->setUpdatesEnabled(true);
}

void Toolkit::SetHeaderClickHook(int id, std::function<void(int column)> hook)
{
    QTreeWidget* list = m_impl->list(id);
    if (list == nullptr) {
        return;
    }
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(false);
    QObject::connect(list->header(), &QHeaderView::sectionClicked, &m_impl->context,
                     [hook = std::move(hook)](int column) { hook(column); });
}

void Toolkit::CreatePopupMenu(int menu)
{
    delete m_impl->menus[menu].data();
    m_impl->menus[menu] = new QMenu;
    m_impl->openSubMenu.erase(menu);
}

void Toolkit::AddMenuItem(int menu, int item, const std::string& text)
{
    QMenu* target = m_impl->menus[menu].data();
    if (target == nullptr) {
        return;
    }
    if (const auto sub = m_impl->openSubMenu.find(menu); sub != m_impl->openSubMenu.end()) {
        target = sub->second;
    }
    QAction* action = target->addAction(Q(text));
    QObject::connect(action, &QAction::triggered, &m_impl->context,
                     [impl = m_impl.get(), menu, item] {
                         impl->push({EventType::Menu, impl->menuOwner[menu], item});
                     });
    m_impl->actions[item] = action;
}

void Toolkit::OpenSubMenu(int menu, const std::string& text)
{
    if (QMenu* target = m_impl->menus[menu].data()) {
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
        target->popup(QCursor::pos() - QPoint(1, 1));
    }
}

std::string Toolkit::MenuItemText(int item) const
{
    const auto it = m_impl->actions.find(item);
    return (it != m_impl->actions.end() && it->second) ? S(it->second->text()) : std::string();
}

void Toolkit::AddEnterShortcut(int window, int item)
{
    QWidget* w = m_impl->window(window);
    if (w == nullptr) {
        return;
    }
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
        const QString file =
            QStringLiteral("/usr/share/wine/fonts/") + Q(face).toLower() + QStringLiteral(".ttf");
        if (QFile::exists(file)) {
            QFontDatabase::addApplicationFont(file);
        }
    }
    QFont f(Q(face), points, bold ? QFont::Bold : QFont::Normal);
    m_impl->fonts[font] = f;
}

bool Toolkit::CatchImage(int image, std::span<const char> bytes)
{
    QImage picture;
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                              static_cast<int>(bytes.size()))) {
        return false;
    }
    m_impl->images[image] = picture;
    return true;
}

bool Toolkit::LoadImage(int image, const std::string& path)
{
    m_impl->images.erase(image);
    if (m_impl->decoder) {
        int w = 0;
        int h = 0;
        std::string rgb;
        switch (m_impl->decoder(path, w, h, rgb)) {
            case Decoded::Picture:
                m_impl->images[image] = QImage(reinterpret_cast<const uchar*>(rgb.data()), w, h,
                                               w * 3, QImage::Format_RGB888)
                                            .copy();
                return true;
            case Decoded::NoPicture:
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
    return box.exec() == QMessageBox::Yes;
}

void Toolkit::ErrorBox(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::Critical, Q(caption), Q(text), QMessageBox::Ok);
    box.exec();
}

std::string Toolkit::ChooseFolder(const std::string& title, const std::string& initial)
{
    QString start = Q(initial);
    while (start.size() > 1 && start.endsWith(QLatin1Char('/'))) {
        start.chop(1);
    }
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, Q(title), start);
    if (chosen.isEmpty()) {
        return {};
    }
    std::string folder = S(chosen);
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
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

Event Toolkit::WaitEvent()
{
    while (m_impl->queue.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const Event event = m_impl->queue.front();
    m_impl->queue.pop_front();
    return event;
}

Event Toolkit::PollEvent()
{
    if (m_impl->queue.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (m_impl->queue.empty()) {
        return {};
    }
    const Event event = m_impl->queue.front();
    m_impl->queue.pop_front();
    return event;
}

void Toolkit::PostEvent(const Event& event)
{
    m_impl->push(event);
}

void Toolkit::PostControlText(int id, const std::string& text)
{
    QMetaObject::invokeMethod(
        &m_impl->context, [this, id, text] { SetControlText(id, text); }, Qt::QueuedConnection);
}

void Toolkit::PostHideWindow(int id)
{
    QMetaObject::invokeMethod(
        &m_impl->context, [this, id] { HideWindow(id, true); }, Qt::QueuedConnection);
}

void Toolkit::PostProgress(int id, int permille)
{
    QMetaObject::invokeMethod(
        &m_impl->context, [this, id, permille] { SetProgress(id, permille); },
        Qt::QueuedConnection);
}

void Toolkit::PostWake()
{
    QMetaObject::invokeMethod(
        &m_impl->context, [impl = m_impl.get()] { impl->push({EventType::Wake}); },
        Qt::QueuedConnection);
}

QWidget* Toolkit::Widget(int id) const
{
    if (QWidget* w = m_impl->control(id)) {
        return w;
    }
    return m_impl->window(id);
}

}  // namespace tk
