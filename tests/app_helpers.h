// SPDX-License-Identifier: MIT
// Steps that tests and benchmarks take on a running App the way its commands do.
#pragma once

#include <string>

#include "shell/app.h"
#include "shell/download_queue.h"
#include "shell/ids.h"

/// Lists a video as a search would: its record joins the store and gets a row if its id is new.
inline void ListVideo(App& app, VideoRecord record)
{
    const std::size_t first = app.records.Size();
    app.records.Append(std::move(record));
    app.results.AddRows(app.records, first);
    app.toolkit.ListRowsAdded(id::ResultList);
}

/// Downloads one video into target with the login row's account, and handles the events until
/// it has ended, as the main loop would.
inline void DownloadAndWait(App& app, DownloadFormat format, const std::string& target,
                            const std::string& url)
{
    tk::Toolkit& t = app.toolkit;
    PendingDownload download;
    download.format = format;
    download.target = target;
    download.url = url;
    download.login = t.IsChecked(id::LoginToggle);
    if (download.login) {
        download.user = t.ControlText(id::UserField);
        download.password = t.ControlText(id::PasswordField);
    }
    EnqueueDownloads(app, {download}, false);
    RunDownloadsToEnd(app);
}
