// SPDX-License-Identifier: MIT
#include "shell/after_paint.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace {

/// Waits for the window's first paint event, then queues the work behind it: the paint and
/// its flush to the screen end before the loop runs anything queued.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget& window, QObject& context, std::function<void()> work)
        : QObject(&context), m_window(&window), m_work(std::move(work))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint) {
            m_window->removeEventFilter(this);
            QTimer::singleShot(0, parent(), std::move(m_work));
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_work;
};

}  // namespace

void AfterFirstPaint(QWidget& window, QObject& context, std::function<void()> work)
{
    // A window the system has shown has had its first paint, or has it under way.
    if (window.isVisible() && window.testAttribute(Qt::WA_Mapped)) {
        QTimer::singleShot(0, &context, std::move(work));
        return;
    }
    new FirstPaintWatch(window, context, std::move(work));
}
