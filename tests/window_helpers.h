// SPDX-License-Identifier: MIT
// Steps that tests and benchmarks take on a running main window the way the user does, and
// waits for what runs beside it (a wait that times out says so on stderr; what the test
// checks next then fails). Widgets are found by their object names.
#pragma once

#include <QAbstractButton>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/embedded.h"
#include "shell/anchor_layout.h"
#include "shell/download_queue.h"
#include "shell/main_window.h"
#include "shell/result_view.h"
#include "shell/session.h"

/// Handles events until ready() holds, looking every millisecond, or the time is up. Returns
/// whether it holds. (QTest::qWaitFor sleeps 10 ms between looks: too coarse for a benchmark.)
template <typename Ready>
bool WaitUntil(Ready ready, int timeoutMs)
{
    if (ready()) {
        return true;
    }
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (ready()) {
            loop.quit();
        }
    });
    look.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ready();
}

template <typename W = QWidget>
W* Find(const QWidget* root, const char* name)
{
    return root->findChild<W*>(QLatin1String(name));
}

/// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

/// Calls seen at each paint event of the object it watches, before the paint.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(std::function<void()> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            m_seen();
        }
        return false;
    }

private:
    std::function<void()> m_seen;
};

inline Rect RectOf(const QWidget* widget)
{
    return {widget->x(), widget->y(), widget->width(), widget->height()};
}

/// What a line, button or label says.
inline std::string TextOf(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return line->text().toStdString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text().toStdString();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text().toStdString();
    }
    return {};
}

inline void SetText(const QWidget* root, const char* name, const std::string& text)
{
    Find<QLineEdit>(root, name)->setText(QString::fromStdString(text));
}

/// A Session as start-up makes it: English, with its Workspace.
inline void StartSession(Session& session, Language language = Language::English)
{
    session.text = UiText(language);
    session.workspace.Create(payload::Files(), payload::Block());
    session.settings.lastFolder = session.workspace.StartDirectory();
}

/// Lists a video as a search would: its record is kept, and gets a row if its id is new.
inline void ListVideo(MainWindow& window, VideoRecord record)
{
    window.Results().AddRecords({std::move(record)});
}

inline int RowCount(MainWindow& window)
{
    return window.Results().rowCount();
}

inline std::string Cell(MainWindow& window, int row, int column)
{
    return window.Results().CellText(row, column);
}

inline void SelectRow(MainWindow& window, int row)
{
    window.List()->selectionModel()->select(
        window.Results().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

inline int FirstSelectedRow(MainWindow& window)
{
    const QModelIndexList rows = window.List()->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows) {
        first = first < 0 ? index.row() : std::min(first, index.row());
    }
    return first;
}

/// Takes a step that starts a search (a click, a key, a call) and waits for the search's end,
/// handling events meanwhile. Returns whether it ended.
template <typename Step>
bool SearchAfter(MainWindow& window, Step step, int timeoutMs = 60000)
{
    QEventLoop loop;
    const QMetaObject::Connection ended =
        QObject::connect(&window, &MainWindow::searchEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    step();
    if (window.Searches().Running()) {
        loop.exec();
    }
    QObject::disconnect(ended);
    return !window.Searches().Running();
}

/// Searches the words and waits for the search's end, handling events meanwhile.
inline void SearchAndWait(MainWindow& window, const std::string& words, int timeoutMs = 60000)
{
    SetText(&window, "searchField", words);
    if (!SearchAfter(
            window, [&window] { window.RunSearch(); }, timeoutMs)) {
        std::fprintf(stderr, "the search of '%s' did not end\n", words.c_str());
    }
}

/// Waits until every queued download has ended and every report is answered.
inline void WaitForDownloads(DownloadQueue& queue, int timeoutMs = 120000)
{
    if (!WaitUntil([&] { return !queue.Busy(); }, timeoutMs)) {
        std::fprintf(stderr, "the downloads did not end\n");
    }
}

/// Downloads one video into target with the login row's account, and waits for its end.
inline void DownloadAndWait(MainWindow& window, DownloadFormat format, const std::string& target,
                            const std::string& url)
{
    PendingDownload download;
    download.format = format;
    download.target = target;
    download.url = url;
    download.login = Find<QAbstractButton>(&window, "loginToggle")->isChecked();
    if (download.login) {
        download.user = TextOf(Find(&window, "userField"));
        download.password = TextOf(Find(&window, "passwordField"));
    }
    window.Downloads().Enqueue({download});
    WaitForDownloads(window.Downloads());
}

/// Previews the thumbnail at address as the preview command does for a row of its own, and
/// returns while the fetch runs.
inline void PreviewAndWaitStarted(MainWindow& window, const std::string& address)
{
    window.Results().Clear();
    ListVideo(window, {"p1", "Preview", "1", "1", "0", "", address, ""});
    SelectRow(window, 0);
    window.PreviewSelected();
}

/// Previews the thumbnail at address, and waits until its window is open or the fetch has
/// ended without one.
inline void PreviewAndWait(MainWindow& window, const std::string& address)
{
    PreviewAndWaitStarted(window, address);
    if (!WaitUntil([&] { return !window.FetchingPreview(); }, 60000)) {
        std::fprintf(stderr, "the preview did not arrive\n");
    }
}
