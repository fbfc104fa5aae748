// SPDX-License-Identifier: MIT
#include "shell/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include "shell/filter_popup.h"
#include "shell/main_window.h"
#include "shell/progress_window.h"
#include "shell/thumbnail_window.h"

namespace {

/// A window of Korvana's own: a frame named by its title.
class FrameAccessible : public QAccessibleWidget {
public:
    explicit FrameAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Window) {}

    // An accessible name set on the widget wins; the trimmed title stands in only where there is
    // none, and other kinds of text come from Qt.
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return widget()->windowTitle().trimmed();
        }
        return QAccessibleWidget::text(kind);
    }
};

/// The main window, with the order and filters as its last child while they are open.
class MainWindowAccessible final : public FrameAccessible {
public:
    explicit MainWindowAccessible(MainWindow* window) : FrameAccessible(window), m_window(window) {}

    // childCount, child and indexOfChild must agree on the extra place. With three ordinary
    // children and the popup open, the count is 4, child(3) is the popup and indexOfChild gives 3
    // for it.
    int childCount() const override { return FrameAccessible::childCount() + (Popup() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override
    {
        if (QWidget* popup = Popup(); popup != nullptr && index == FrameAccessible::childCount()) {
            return QAccessible::queryAccessibleInterface(popup);
        }
        return FrameAccessible::child(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compares the objects behind the interfaces, so any interface to the popup is recognised.
        if (QWidget* popup = Popup();
            popup != nullptr && child != nullptr && child->object() == popup) {
            return FrameAccessible::childCount();
        }
        return FrameAccessible::indexOfChild(child);
    }

private:
    QWidget* Popup() const
    {
        // The QPointer turns null once the window is destroyed, and a hidden popup counts as none.
        QWidget* popup = m_window ? m_window->FilterChoices() : nullptr;
        return popup != nullptr && popup->isVisible() ? popup : nullptr;
    }

    QPointer<MainWindow> m_window;
};

QAccessibleInterface* Factory(const QString&, QObject* object)
{
    if (auto* window = qobject_cast<MainWindow*>(object)) {
        return new MainWindowAccessible(window);
    }
    if (auto* popup = qobject_cast<FilterPopup*>(object)) {
        return new QAccessibleWidget(popup, QAccessible::Dialog);
    }
    // dynamic_cast needs no Q_OBJECT in the class it looks for, which qobject_cast does.
    if (qobject_cast<ProgressWindow*>(object) != nullptr ||
        dynamic_cast<ThumbnailWindow*>(object) != nullptr) {
        return new FrameAccessible(static_cast<QWidget*>(object));
    }
    // Null tells Qt that this factory has nothing for the object.
    return nullptr;
}

}  // namespace

void InstallAccessibility()
{
    // Qt caches an object's interface, so a window queried before this call keeps the one it had.
    QAccessible::installFactory(Factory);
}
