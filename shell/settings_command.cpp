// SPDX-License-Identifier: MIT
#include "shell/settings_command.h"

#include "download/downloader_tools.h"
#include "platform/stored_settings.h"
#include "shell/app.h"
#include "shell/ids.h"
#include "shell/settings_dialog.h"

// Opens the settings dialog and carries its result into the app. OpenSettings compares the choice
// before and after: the stored settings are written just for the fields that differ, and a change
// drops the search backend, so that the next search makes one from the new values. A version probe
// still outstanding is collected before the dialog opens.
std::string BasePython(const std::string& python, const std::string& privateFolder)
{
    // The added slash keeps a neighbouring folder whose name merely begins the same from matching.
    return python.rfind(privateFolder + "/", 0) == 0 ? std::string("/usr/bin/python3") : python;
}

const std::string& DownloaderVersion(App& app)
{
    if (app.versionProbe.valid()) {
        app.downloaderVersion = app.versionProbe.get();
    }
    return app.downloaderVersion;
}

void OpenSettings(App& app)
{
    const DownloaderChoice before{app.settings.cookies, app.settings.python};
    SettingsDialog dialog(
        app.toolkit.Widget(id::MainWindow), app.text, before, DownloaderVersion(app),
        BasePython(app.settings.python, PrivateDownloaderFolder()), app.settings.packageIndex);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    DownloaderChoice after = dialog.Chosen();
    if (!accepted) {
        // An update that succeeded is used even when the rest is not taken.
        after = {before.cookies,
                 dialog.UpdatedPython().empty() ? before.python : dialog.UpdatedPython()};
    }
    if (after == before) {
        return;
    }
    if (after.python != before.python) {
        // The dialog already knows the version of an interpreter it has just updated; another one
        // has to be asked.
        app.downloaderVersion =
            after.python == dialog.UpdatedPython() ? dialog.Version() : YtDlpVersion(after.python);
        platform::StoreSetting(platform::setting_key::kPython, after.python);
    }
    if (after.cookies != before.cookies) {
        platform::StoreSetting(platform::setting_key::kCookies, after.cookies);
    }
    app.settings.cookies = after.cookies;
    app.settings.python = after.python;
    app.searchBackend.reset();
}
