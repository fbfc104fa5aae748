// SPDX-License-Identifier: MIT
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <utility>

#include "bench/proc_status.h"

/// Waits for the event loop to draw window for the first time, then prints the peak resident
/// memory so far for bench/startup.py and calls then() from the loop. Both start-up probes
/// end here, so they are measured to the same point: the end of the expose (or update
/// request) in which the window was painted and put on the screen, with whatever the loop ran
/// before it and nothing it runs after it. Nothing here draws or runs events itself.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget& window, std::function<void()> then)
        : m_widget(&window), m_window(window.windowHandle()), m_then(std::move(then))
    {
        m_widget->installEventFilter(this);
        if (m_window != nullptr) {
            m_window->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            m_painted = true;
            return false;
        }
        if (watched != m_window || m_reported ||
            (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest)) {
            return false;
        }
        // The window handles it here, so that the line follows its paint and its flush.
        m_painted = false;
        static_cast<QObject*>(m_window)->event(event);
        if (m_painted) {
            m_reported = true;
            std::printf("ready peak_kb=%ld\n", StatusKilobytes("VmHWM"));
            std::fflush(stdout);
            QTimer::singleShot(0, m_widget, m_then);
        }
        return true;
    }

private:
    QWidget* m_widget;
    QWindow* m_window;
    std::function<void()> m_then;
    bool m_painted = false;
    bool m_reported = false;
};
