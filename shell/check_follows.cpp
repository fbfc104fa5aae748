// SPDX-License-Identifier: MIT
#include "shell/check_follows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "download/download_manager.h"
#include "follow/follow_list.h"
#include "platform/embedded.h"
#include "platform/files.h"
#include "platform/own_process.h"
#include "platform/single_instance.h"
#include "platform/stored_settings.h"
#include "platform/system_language.h"
#include "platform/workspace.h"
#include "shell/download_panel.h"
#include "shell/follow_text.h"
#include "shell/status_text.h"

namespace {

/// Into the console Korvana was started from, on Windows too.
void Print(const std::string& line)
{
    platform::PrintForStarter(line + "\n");
}

/// How a check ended: its exit code, and what a Korvana started meanwhile was started with.
struct CheckEnd {
    int code = 0;
    std::optional<QStringList> handed;
};

/// The check itself, holding the list's and the follows' locks while it runs.
CheckEnd Check(const Settings& settings, const UiText& text)
{
    // One Korvana owns the download list and the follows: a running one is asked to check.
    const std::string listFile = DownloadListFile();
    QDir().mkpath(QString::fromStdString(platform::FolderPart(listFile)));
    platform::SingleInstance instance(listFile + ".lock");
    if (instance.Claim() == platform::SingleInstance::Role::Other) {
        int code = 1;
        instance.Send(QJsonDocument(QJsonArray{QStringLiteral("--check-follows")})
                          .toJson(QJsonDocument::Compact),
                      [&](platform::SingleInstance::Sent how) {
                          code = how == platform::SingleInstance::Sent::Arrived ? 0 : 1;
                          Print(text[code == 0 ? Text::CheckHanded : Text::CheckNotHanded]);
                          QCoreApplication::exit(code);
                      });
        QCoreApplication::exec();
        return {code, std::nullopt};
    }

    FollowList follows(FollowsFile(), [&settings](const std::string& source) {
        return std::shared_ptr<const SearchBackend>(MakeSearchBackend(source, settings));
    });
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    if (!follows.Load(now)) {
        Print(Filled(text[follows.Keeper() ? Text::FollowsSetAside : Text::CheckFollowsElsewhere],
                     {platform::ShownPath(FollowsFile())}));
        return {follows.Keeper() ? 1 : 0, std::nullopt};  // one in window mode looks itself
    }
    if (follows.Follows().empty()) {
        Print(text[Text::CheckNoFollows]);
        return {0, std::nullopt};
    }

    Workspace workspace;
    workspace.Create(payload::Files(), payload::Block());
    std::unique_ptr<DownloadManager> manager;
    if (settings.downloads.list && !workspace.Path().empty()) {
        DownloadManagerOptions options =
            ListOptionsFor(settings, workspace.Path(), workspace.PayloadChecker());
        manager = std::make_unique<DownloadManager>(std::move(options), DownloadWordsOf(text));
        // The list's rows and the archive: what was saved before is never fetched again.
        manager->Load(std::nullopt);
    }
    follows.SetSearchBase({{}, workspace.Path(), workspace.PayloadChecker()});
    follows.SetFetching([&settings, &manager] {
        DownloadAsked base;
        base.maxResolution = settings.maxResolution;
        return FollowList::Fetching{base, manager.get()};
    });
    int code = 0;
    int failed = 0;
    bool checked = false;
    // Rows waiting for an account wait for the window: only what can run here is waited for.
    const auto endWhenFetched = [&manager, &checked] {
        if (checked && (manager == nullptr || manager->Running() + manager->Queued() == 0)) {
            QCoreApplication::exit(0);
        }
    };
    if (manager != nullptr) {
        QObject::connect(manager.get(), &DownloadManager::activity, endWhenFetched);
        QObject::connect(manager.get(), &DownloadManager::ended, [&manager, &failed](quint64 id) {
            const DownloadItem* item = manager->Find(id);
            failed += item != nullptr && item->state == DownloadState::Failed ? 1 : 0;
        });
    }
    QObject::connect(&follows, &FollowList::roundEnded, [&](const std::vector<CheckLine>& lines) {
        for (CheckLine line : lines) {
            code = line.problem.empty() ? code : 1;
            // Why, in the user's words, as the window's status line says it.
            const SearchError* error = follows.LastError(line.followId);
            const Follow* follow = follows.Find(line.followId);
            if (!line.problem.empty() && error != nullptr && follow != nullptr) {
                line.problem = SearchEndText(text, *error, 0, 0, 0, follow->words);
            }
            Print(CheckLineText(text, line));
        }
        if (!follows.Flush()) {
            code = 1;
        }
        checked = true;
        QTimer::singleShot(0, endWhenFetched);
    });
    // A Korvana started meanwhile is handed what it was started with once this one has let go
    // of the list and the follows: it takes over what is left, nothing waits for this check.
    QByteArray handed;
    QObject::connect(
        &instance, &platform::SingleInstance::received, [&handed](const QByteArray& message) {
            const QJsonArray words = QJsonDocument::fromJson(message).array();
            if (words.size() == 1 && words.at(0).toString() == QLatin1String("--check-follows")) {
                return;  // checking already
            }
            handed = message;
            QCoreApplication::exit(0);
        });
    follows.CheckAll(now);
    QCoreApplication::exec();
    follows.Cancel();
    follows.Flush();
    manager.reset();
    workspace.Remove();
    if (failed > 0) {
        Print(Filled(PluralForm(text[Text::CheckDownloadsFailed], static_cast<std::size_t>(failed)),
                     {std::to_string(failed)}));
        code = 1;
    }
    if (handed.isNull()) {
        return {code, std::nullopt};
    }
    QStringList parameters;
    for (const auto& word : QJsonDocument::fromJson(handed).array()) {
        parameters << word.toString();
    }
    Print(text[Text::CheckTakenOver]);
    return {code, parameters};
}

}  // namespace

int CheckFollowsCommand(const char* programName)
{
    int argc = 1;
    char* argv[] = {const_cast<char*>(programName), nullptr};
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvana"));
    const Settings settings = platform::LoadSettings();
    const UiText text(ChooseLanguage(platform::LanguageDisplayName(settings.localeName)));
    const CheckEnd end = Check(settings, text);
    // The locks have gone with the check: the one started now owns the list, and does not
    // knock at this one.
    if (end.handed) {
        // Nothing of this command's console: a window of its own, not the timer's output.
        QProcess started;
        started.setProgram(QCoreApplication::applicationFilePath());
        started.setArguments(*end.handed);
        started.setStandardInputFile(QProcess::nullDevice());
        started.setStandardOutputFile(QProcess::nullDevice());
        started.setStandardErrorFile(QProcess::nullDevice());
        if (!started.startDetached()) {
            return 1;
        }
    }
    return end.code;
}
