// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>
#include <string>

#include "shell/ui_text.h"

/// The failure report's text: "Possible reasons:" and the five reasons, each followed by
/// LF CR, the first by two.
std::string BuildFailureAdvice(const UiText& text);

/// The report of a failed download: which video, the downloader's own reason when it gave
/// one, then the possible reasons, or the next step when the downloader cannot run at all.
std::string FailureReport(const UiText& text, const std::string& advice, const std::string& video,
                          const std::string& reason);

/// The box that says a download failed or could not be saved: modal, shown as plain text
/// (a server's or the downloader's words, never markup), and gone when answered.
class FailureBox final : public QMessageBox {
public:
    explicit FailureBox(const std::string& text);
};
