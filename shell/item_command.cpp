// SPDX-License-Identifier: MIT
#include "shell/item_command.h"

#include <vector>

#include "platform/stored_settings.h"
#include "shell/app.h"
#include "shell/ids.h"
#include "shell/status_text.h"
#include "shell/thumbnail_window.h"

// Carries out the commands on the selected results, taking the selection, the login fields and the
// windows from the toolkit. PreviewCommand and DownloadCommand wrap RunItemCommand, which walks
// the selected rows and skips those outside the model's range. Open and preview return from inside
// the loop, so they use just the first valid row. A download gathers one entry for each valid row
// and hands them all over together after the loop.
void RunItemCommand(App& app, ItemCommandMode mode, DownloadFormat format,
                    const std::string& saveFolder)
{
    tk::Toolkit& t = app.toolkit;
    std::vector<PendingDownload> downloads;
    const bool login = t.IsChecked(id::LoginToggle);
    for (const int row : t.SelectedRows(id::ResultList)) {
        if (row < 0 || row >= app.resultSource.RowCount()) {
            continue;
        }
        const RecordView record = app.resultSource.Record(row);
        switch (mode) {
            case ItemCommandMode::Open: {
                const std::string url(record.url);
                if (!t.OpenUrl(url)) {
                    // The address is put where the user can still use it.
                    t.CopyToClipboard(url);
                    t.SetStatusText(id::MainStatus, NoBrowserText(app.text, url));
                }
                return;
            }
            case ItemCommandMode::Preview:
                // A copy: the preview waits for its window, and the records may be cleared
                // meanwhile.
                ShowThumbnail(app, std::string(record.thumbnailUrl));
                return;
            case ItemCommandMode::Download: {
                std::string folder = saveFolder;
                // The empty test comes first because back() needs at least one character.
                // "/home/a" becomes "/home/a/", while "/home/a/" stays as it is.
                if (folder.empty() || folder.back() != '/') {
                    folder += '/';
                }
                PendingDownload download;
                download.format = format;
                download.target = folder + TargetStem(std::string(record.title));
                download.url = std::string(record.url);
                download.login = login;
                if (login) {
                    download.user = t.ControlText(id::UserField);
                    download.password = t.ControlText(id::PasswordField);
                }
                downloads.push_back(std::move(download));
                break;
            }
        }
    }
    if (mode == ItemCommandMode::Download) {
        EnqueueDownloads(app, std::move(downloads), true);
    }
}

void PreviewCommand(App& app)
{
    // RunItemCommand returns here on each of its ways, also with nothing selected, so the window
    // is enabled again.
    app.toolkit.EnableWindow(id::MainWindow, false);
    RunItemCommand(app, ItemCommandMode::Preview);
    app.toolkit.EnableWindow(id::MainWindow, true);
}

void DownloadCommand(App& app, DownloadFormat format)
{
    tk::Toolkit& t = app.toolkit;
    const std::string folder = t.ChooseFolder(app.text[Text::SelectDirectory], app.lastFolder);
    // No folder chosen: nothing is queued and the remembered folder stays.
    if (folder.empty()) {
        return;
    }
    if (t.ListRowCount(id::ResultList) > 0) {
        RunItemCommand(app, ItemCommandMode::Download, format, folder);
    }
    // Kept even when the list had no rows: in memory for the next chooser, in the settings for
    // later runs.
    app.lastFolder = folder;
    platform::StoreSetting(platform::setting_key::kLastFolder, folder);
}
