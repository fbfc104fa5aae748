// SPDX-License-Identifier: MIT
#include "shell/progress_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>

#include "shell/fonts.h"

// Builds and drives a small fixed-size window with a progress bar and a read-only status line. The
// constructor places the children by hand; afterwards ShowProgress feeds both widgets, and
// StatusLine and Progress read the state back from them, so nothing is stored twice. Closing is a
// request: the close box and Escape emit cancelRequested, and the window stays up until Dismiss
// sets the flag that lets closeEvent accept.
ProgressWindow::ProgressWindow(const UiText& text, const std::string& fileName)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(QString::fromStdString(text[Text::Downloading] + fileName));
    setFixedSize(255, 110);
    // Centred on the screen, frame aside, as the main window first opens.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move((screen->size().width() - width()) / 2, (screen->size().height() - height()) / 2);
    }
    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("progressFrame"));
    frame->setGeometry(10, 5, 235, 66);
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("progressLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text[Text::DownloadInProgress]));
    label->setGeometry(text.progressLabelX(), 30, 180, 20);
    label->setFont(KorvanaFont(true));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    // The bar counts in tenths of a percent, so 1000 steps stand for the whole download.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setGeometry(20, 52, 215, 12);
    m_bar->setAccessibleName(QString::fromStdString(text[Text::DownloadInProgress]));
    m_status = new QLineEdit(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setReadOnly(true);
    m_status->setGeometry(10, 80, 235, 20);
    m_status->setFont(KorvanaFont(true));
    m_status->setAccessibleName(QString::fromStdString(text[Text::DownloadInProgress]));
}

void ProgressWindow::ShowProgress(const std::string& line, std::optional<double> percent)
{
    m_status->setText(QString::fromStdString(line));
    if (!percent) {
        // A minimum and maximum of 0 put QProgressBar in its busy state; Progress recognises that
        // maximum and answers -1.
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, 1000);
        // 42.57 percent becomes 425: the cast drops the rest, and the clamp keeps values below 0
        // or above 100 percent inside the range.
        m_bar->setValue(std::clamp(static_cast<int>(*percent * 10), 0, 1000));
    }
}

void ProgressWindow::Dismiss()
{
    // Set before close(), which runs closeEvent at once; otherwise this close would be ignored and
    // turned into another cancel request.
    m_dismissed = true;
    close();
}

std::string ProgressWindow::StatusLine() const
{
    return m_status->text().toStdString();
}

int ProgressWindow::Progress() const
{
    return m_bar->maximum() == 0 ? -1 : m_bar->value();
}

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    if (m_dismissed) {
        event->accept();
        return;
    }
    // The close box is the cancel command; the window goes when the download has ended.
    event->ignore();
    Q_EMIT cancelRequested();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels, as the close box does; Enter does not (it is too easily pressed).
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}
