// SPDX-License-Identifier: MIT
#include "shell/check_follows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>
#include <memory>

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

}  // namespace

int CheckFollowsCommand(const char* programName)
{
    int argc = 1;
    char* argv[] = {const_cast<char*>(programName), nullptr};
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvana"));
    Settings settings = platform::LoadSettings();
    const UiText text(ChooseLanguage(platform::LanguageDisplayName(settings.localeName)));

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
        return code;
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
    FollowList follows(FollowsFile(), [&settings](const std::string& source) {
        return std::shared_ptr<const SearchBackend>(MakeSearchBackend(source, settings));
    });
    follows.SetSearchBase({{}, workspace.Path(), workspace.PayloadChecker()});
    follows.SetFetching([&settings, &manager] {
        DownloadAsked base;
        base.maxResolution = settings.maxResolution;
        return FollowList::Fetching{base, manager.get()};
    });
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    if (!follows.Load(now)) {
        Print(Filled(text[Text::FollowsSetAside], {platform::ShownPath(FollowsFile())}));
        workspace.Remove();
        return 1;
    }
    if (follows.Follows().empty()) {
        Print(text[Text::CheckNoFollows]);
        workspace.Remove();
        return 0;
    }
    int code = 0;
    const auto endWhenFetched = [&manager] {
        if (manager == nullptr || manager->Running() + manager->Waiting() == 0) {
            QCoreApplication::exit(0);
        }
    };
    QObject::connect(&follows, &FollowList::roundEnded, [&](const std::vector<CheckLine>& lines) {
        for (const CheckLine& line : lines) {
            Print(CheckLineText(text, line));
            code = line.problem.empty() ? code : 1;
        }
        if (!follows.Flush()) {
            code = 1;
        }
        if (manager != nullptr) {
            QObject::connect(manager.get(), &DownloadManager::activity, endWhenFetched);
        }
        QTimer::singleShot(0, endWhenFetched);
    });
    follows.CheckAll(now);
    QCoreApplication::exec();
    manager.reset();
    workspace.Remove();
    return code;
}
