// SPDX-License-Identifier: MIT
#include "shell/startup.h"

#include <future>
#include <memory>

#include "download/downloader_tools.h"
#include "platform/connection.h"
#include "platform/embedded.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/stored_settings.h"
#include "platform/system_language.h"
#include "platform/workspace.h"
#include "shell/download_queue.h"
#include "shell/event_loop.h"
#include "shell/ids.h"
#include "shell/main_window.h"
#include "shell/resources/pixels.h"

Account AccountFromParameters(const std::vector<std::string>& parameters)
{
    if (parameters.size() < 2) {
        return {};
    }
    return {parameters[0], parameters[1]};
}

int RunKorvana(const char* programName, const std::vector<std::string>& parameters,
               const StartupHooks& hooks)
{
    // The toolkit, with the layout's and the list sorting's tables (members of App).
    tk::Toolkit::InitApplication(programName);
    auto app = std::make_unique<App>();
    app->settings = hooks.settings ? *hooks.settings : platform::LoadSettings();

    // The forbidden file-name characters are a constant table, and the record store starts
    // empty with App.

    const std::string languageName = hooks.languageName
                                         ? hooks.languageName()
                                         : platform::LanguageDisplayName(app->settings.localeName);
    app->text = UiText(ChooseLanguage(languageName));
    // Qt's own dialogs (the folder chooser, Yes and No) speak the interface's language too.
    tk::Toolkit::UseQtTranslations(app->text.language() == Language::German ? "de" : "en");

    const Pixels icon = RowIconPixels();
    app->toolkit.CatchPixels(id::RowIcon, icon.width, icon.height, icon.argb);

    // A source on this machine needs no internet: the demo works offline without asking.
    const bool connected = app->settings.assumeOnline ||
                           platform::IsLocalSource(app->settings.source, app->settings.apiHost) ||
                           (hooks.isConnected ? hooks.isConnected() : platform::IsConnected());
    if (!connected &&
        !app->toolkit.AskYesNo(app->text[Text::NotConnected], app->text[Text::Error])) {
        return 0;
    }

    RemoveLeftovers(platform::TempFolder(), app->settings.lastFolder);
    app->workspace.Create(payload::Files(), payload::Block());
    app->lastFolder = platform::FirstSaveFolder(app->settings.lastFolder);

    app->failureAdvice = BuildFailureAdvice(app->text);

    app->account = AccountFromParameters(parameters);

    BuildMainWindow(*app);
    PlaceMainWindow(*app);
    // yt-dlp's version is asked beside the window, not before it.
    app->versionProbe = std::async(std::launch::async, YtDlpVersion, app->settings.python);

    if (hooks.beforeLoop) {
        hooks.beforeLoop(*app);
    }
    return RunEventLoop(*app);
}
