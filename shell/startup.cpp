// SPDX-License-Identifier: MIT
#include "shell/startup.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "download/download_manager.h"
#include "download/downloader_tools.h"
#include "platform/beside.h"
#include "platform/connection.h"
#include "platform/embedded.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/single_instance.h"
#include "platform/stored_settings.h"
#include "platform/system_language.h"
#include "platform/workspace.h"
#include "shell/accessibility.h"
#include "shell/after_paint.h"
#include "shell/failure_report.h"
#include "shell/follows_ui.h"
#include "shell/link_intake.h"
#include "shell/main_window.h"
#include "shell/status_text.h"

namespace {

// Qt only keeps pointers to argc and argv: they must outlive the application object.
int g_argc = 1;
char g_programName[256] = "korvana";
char* g_argv[] = {g_programName, nullptr};

/// Qt's own texts (standard buttons, file dialogs) in the interface's language, from Qt's
/// translations where they are installed.
void UseQtTranslations(Language language)
{
    static QTranslator* translator = nullptr;
    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (language != Language::German) {
        return;
    }
    auto* loaded = new QTranslator;
    if (loaded->load(QStringLiteral("qtbase_de"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(loaded);
        translator = loaded;
    } else {
        delete loaded;
    }
}

/// The owner of the list hands what later starts send to the window.
void HandLaterStarts(platform::SingleInstance& instance, std::unique_ptr<MainWindow>& window)
{
    QObject::connect(&instance, &platform::SingleInstance::received,
                     [&window](const QByteArray& message) {
                         if (window == nullptr) {
                             return;
                         }
                         std::vector<std::string> handed;
                         for (const auto& word : QJsonDocument::fromJson(message).array()) {
                             handed.push_back(word.toString().toStdString());
                         }
                         window->TakeLaterStart(handed);
                     });
}

/// The rest of start-up, once it is known that Korvana goes on: the Workspace, the main
/// window, and yt-dlp's version asked beside it.
void Continue(Session& session, std::unique_ptr<MainWindow>& window,
              const std::vector<std::string>& parameters, const StartupHooks& hooks)
{
    RemoveLeftovers(platform::TempFolder(), session.settings.lastFolder);
    session.workspace.Create(payload::Files(), payload::Block());
    session.settings.lastFolder = platform::FirstSaveFolder(session.settings.lastFolder);
    session.failureAdvice = BuildFailureAdvice(session.text);
    session.account = AccountFromParameters(parameters);

    window = std::make_unique<MainWindow>(session);
    window->show();
    window->Place();
    if (!session.listRefused.empty()) {
        window->SetStatus(session.listRefused);
    } else if (!session.listenProblem.empty()) {
        window->SetStatus(session.listenProblem);
    }
    if (LinksOfParameters(parameters)) {
        window->TakeLaterStart(parameters);  // the addresses it was started with are listed
    }
    // yt-dlp's version is asked once the window is on the screen: the interpreter it starts
    // is no part of the window's first drawing. Until it answers, the version is unknown.
    session.downloaderVersion.reset();
    AfterFirstPaint(*window, *window, [&session, shown = window.get()] {
        if (session.downloaderVersion) {
            return;  // known already, from an interpreter chosen meanwhile
        }
        session.versionProbe = beside::Run(
            shown,
            [python = session.settings.python](const beside::Context&) {
                return YtDlpVersion(python);
            },
            [&session](std::string version) { session.downloaderVersion = std::move(version); });
    });
    // The follows are read and checked once the window stands: none of it is drawn at first.
    AfterFirstPaint(*window, *window, [shown = window.get()] { shown->Follows().Start(); });
    if (hooks.beforeLoop) {
        hooks.beforeLoop(*window);
    }
}

/// What a later start says when its command line did not reach the owner.
std::string HandOverFailure(platform::SingleInstance::Sent how, const std::string& owner)
{
    if (how == platform::SingleInstance::Sent::NotThisUser) {
        return "korvana: the socket of the running Korvana belongs to another user; nothing was "
               "sent to it. Close every Korvana, then start again\n";
    }
    return "korvana: another Korvana owns the download list (" + owner +
           ") but does not answer; close it, or remove that lock if no Korvana runs, then start "
           "again\n";
}

}  // namespace

Account AccountFromParameters(const std::vector<std::string>& parameters)
{
    // Addresses handed over are no account.
    if (parameters.size() < 2 || LinksOfParameters(parameters)) {
        return {};
    }
    return {parameters[0], parameters[1]};
}

void InitApplication(const char* programName)
{
    if (QApplication::instance() != nullptr) {
        return;
    }
    if (programName != nullptr) {
        const std::size_t n =
            std::min(sizeof g_programName - 1, std::char_traits<char>::length(programName));
        std::copy_n(programName, n, g_programName);
        g_programName[n] = '\0';
    }
    new QApplication(g_argc, g_argv);  // lives until the process ends
    InstallAccessibility();
    // The desktop entry and the windows name the same application: the application id on
    // Wayland, and on X11 the window class, which Qt takes from the application's name
    // (StartupWMClass=korvana), whatever the program file is called.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvana.Korvana"));
    QCoreApplication::setApplicationName(QStringLiteral("korvana"));
    // Between two downloads of a batch no window may be showing: Korvana ends when its main
    // window closes, not when the last window does.
    QApplication::setQuitOnLastWindowClosed(false);
}

void EndKorvana(int code)
{
    constexpr std::chrono::milliseconds kExitGrace{300};
    std::fflush(nullptr);
    if (!beside::ShutDown(kExitGrace)) {
        std::_Exit(code);
    }
    std::exit(code);
}

int RunKorvana(const char* programName, const std::vector<std::string>& parameters,
               const StartupHooks& hooks)
{
    InitApplication(programName);
    Session session;
    session.settings = hooks.settings ? *hooks.settings : platform::LoadSettings();
    const std::string languageName =
        hooks.languageName ? hooks.languageName()
                           : platform::LanguageDisplayName(session.settings.localeName);
    session.text = UiText(ChooseLanguage(languageName));
    UseQtTranslations(session.text.language());

    std::unique_ptr<MainWindow> window;
    // In list mode one Korvana owns the download list: a later start hands its command line to
    // that one and ends, instead of running the same downloads into the same files.
    std::unique_ptr<platform::SingleInstance> instance;
    if (session.settings.downloads.list) {
        const std::string list = DownloadListFile();
        QDir().mkpath(QString::fromStdString(platform::FolderPart(list)));
        instance = std::make_unique<platform::SingleInstance>(list + ".lock");
        const platform::SingleInstance::Role role = instance->Claim();
        if (role == platform::SingleInstance::Role::Other) {
            QJsonArray words;
            for (const std::string& parameter : parameters) {
                words.append(QString::fromStdString(parameter));
            }
            instance->Send(
                QJsonDocument(words).toJson(QJsonDocument::Compact),
                [&instance](platform::SingleInstance::Sent how) {
                    if (how != platform::SingleInstance::Sent::Arrived) {
                        std::fputs(HandOverFailure(how, instance->OwnerText()).c_str(), stderr);
                    }
                    QCoreApplication::exit(how == platform::SingleInstance::Sent::Arrived ? 0 : 1);
                });
            return QApplication::exec();
        }
        if (role == platform::SingleInstance::Role::Alone) {
            // Without the lock nothing keeps a second Korvana out of the same list and partial
            // files: this run keeps neither and downloads as window mode does.
            session.listRefused =
                Filled(session.text[Text::StatusListWithoutLock], {platform::FolderPart(list)});
            instance.reset();
        } else {
            if (!instance->ListenProblem().empty()) {
                session.listenProblem =
                    Filled(session.text[Text::StatusCannotListen], {instance->ListenProblem()});
            }
            HandLaterStarts(*instance, window);
        }
    }
    // A run that began in window mode owns the list once the settings change to list mode,
    // when no other Korvana does.
    session.claimList = [&instance, &window] {
        if (instance != nullptr) {
            return true;
        }
        const std::string list = DownloadListFile();
        QDir().mkpath(QString::fromStdString(platform::FolderPart(list)));
        auto claimed = std::make_unique<platform::SingleInstance>(list + ".lock");
        if (claimed->Claim() != platform::SingleInstance::Role::Owner) {
            return false;
        }
        HandLaterStarts(*claimed, window);
        instance = std::move(claimed);
        return true;
    };
    // A source on this machine needs no internet: the demo works offline without asking.
    const bool connected =
        session.settings.assumeOnline ||
        platform::IsLocalSource(session.settings.source, session.settings.apiHost) ||
        (hooks.isConnected ? hooks.isConnected() : platform::IsConnected());
    std::unique_ptr<QMessageBox> question;
    if (connected) {
        Continue(session, window, parameters, hooks);
    } else {
        question = std::make_unique<QMessageBox>(
            QMessageBox::NoIcon, QString::fromStdString(session.text[Text::Error]),
            QString::fromStdString(session.text[Text::NotConnected]),
            QMessageBox::Yes | QMessageBox::No);
        question->setObjectName(QStringLiteral("notConnectedQuestion"));
        question->setTextFormat(Qt::PlainText);
        question->setWindowModality(Qt::ApplicationModal);
        QObject::connect(question.get(), &QMessageBox::finished, [&](int) {
            if (question->clickedButton() == question->button(QMessageBox::Yes)) {
                Continue(session, window, parameters, hooks);
            } else {
                QCoreApplication::exit(0);
            }
        });
        question->show();
    }
    const int code = QApplication::exec();
    // The windows go before what they show: the session outlives them.
    window.reset();
    question.reset();
    return code;
}
