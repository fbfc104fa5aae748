// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "shell/ui_text.h"

class QLabel;
class QLineEdit;
class QProgressBar;

/// The window of one running download: its file name in the title, a progress bar and the
/// downloader's own progress line. Closing it (its close box or Escape) asks to cancel.
class ProgressWindow final : public QWidget {
    Q_OBJECT
public:
    ProgressWindow(const UiText& text, const std::string& fileName);

    /// The downloader's progress line, and how far it is in percent (none: not known).
    void ShowProgress(const std::string& line, std::optional<double> percent);
    /// Closes the window for good, without asking to cancel anything.
    void Dismiss();

    std::string StatusLine() const;
    /// 0 to 1000, or -1 while no end is known.
    int Progress() const;

Q_SIGNALS:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* m_bar = nullptr;
    QLineEdit* m_status = nullptr;
    bool m_dismissed = false;
};
