// SPDX-License-Identifier: MIT
#include "shell/opener.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <memory>

bool IsBrowserAddress(const std::string& url)
{
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    return address.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !address.host().isEmpty();
}

void OpenExternally(const std::string& opener, const std::string& target, QObject* context,
                    const std::function<void(bool started)>& done)
{
    if (opener.empty()) {
        // No opener program: the system's own association, as Windows has it. A file or a
        // folder is named by its path, an address as it is.
        const QString text = QString::fromStdString(target);
        const QUrl url =
            IsBrowserAddress(target) ? QUrl(text, QUrl::StrictMode) : QUrl::fromLocalFile(text);
        const bool started = QDesktopServices::openUrl(url);
        QPointer<QObject> watcher(context);
        QTimer::singleShot(0, context, [watcher, done, started] {
            if (watcher) {
                done(started);
            }
        });
        return;
    }
    // The process outlives a window that closes meanwhile: the browser it starts is the
    // user's, not Korvana's. It deletes itself when it ends.
    auto* process = new QProcess;
    process->setProgram(QString::fromStdString(opener));
    process->setArguments({QString::fromStdString(target)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto answered = std::make_shared<bool>(false);
    QPointer<QObject> watcher(context);
    auto answer = [answered, watcher, done](bool started) {
        if (!*answered && watcher) {
            *answered = true;
            done(started);
        }
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             answer(false);
                             process->deleteLater();
                         }
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         answer(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QTimer::singleShot(5000, context, [answer] { answer(true); });
    process->start();
}
