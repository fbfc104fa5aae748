// SPDX-License-Identifier: MIT
#include "shell/failure_report.h"

#include "download/plain_failure.h"
#include "shell/status_text.h"

// Builds the words of a failure report and the box that shows them. The advice is a ready-made
// block passed into FailureReport, which appends it only when the classified cause calls for it.
std::string BuildFailureAdvice(const UiText& text)
{
    constexpr const char* kBreak = "\n\r";
    std::string advice = text[Text::PossibleReasons] + kBreak + kBreak;
    for (const Text reason :
         {Text::ReasonNoLongerExists, Text::ReasonAgeConfirmation, Text::ReasonAccountInvalid,
          Text::ReasonConnectionCut, Text::ReasonSystemChanged}) {
        advice += text[reason] + kBreak;
    }
    return advice;
}

std::string FailureReport(const UiText& text, const std::string& advice, const std::string& video,
                          const std::string& reason)
{
    constexpr const char* kBreak = "\n\r";
    std::string report = "\"" + video + "\" " + text[Text::CouldNotDownload];
    // Without a reason the sentence ends in a full stop; otherwise a colon and the plain form of
    // the reason follow.
    report += reason.empty() ? std::string(".") : ": " + PlainReason(text, reason);
    switch (AdviceFor(ClassifyFailure(reason).cause)) {
        case ReportAdvice::PossibleReasons:
            // Only this case leaves the switch and gets the advice below; the others return first.
            break;
        case ReportAdvice::UpdateTheDownloader:
            return report + kBreak + kBreak + text[Text::NextStepUpdate];
        case ReportAdvice::Nothing:
            return report;
    }
    return report + kBreak + kBreak + advice;
}

FailureBox::FailureBox(const std::string& text)
    : QMessageBox(QMessageBox::Critical, QString::fromLatin1(fixed_text::kDownloadFailed),
                  QString::fromStdString(text), QMessageBox::Ok)
{
    setObjectName(QStringLiteral("failureReport"));
    setTextFormat(Qt::PlainText);
    setWindowModality(Qt::ApplicationModal);
    // The box deletes itself when closed, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
}
