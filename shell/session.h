// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/beside.h"
#include "platform/settings.h"
#include "platform/stored_settings.h"
#include "platform/workspace.h"
#include "shell/ui_text.h"

/// The account given on the command line: the user name and the password.
struct Account {
    std::string user;
    std::string password;
    bool operator==(const Account&) const = default;
};

/// What every window of one run reads: the settings, the texts, the Workspace and the account
/// from the command line. Each window keeps the rest of its state itself.
struct Session {
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// What settings.lastFolder holds from start on is where the folder chooser opens
    /// (trailing '/').
    Settings settings;
    /// The one way the windows change a setting that outlives the run.
    platform::KeptSettings kept{settings};
    UiText text;
    Workspace workspace;
    Account account;
    /// The download failure report's closing paragraph.
    std::string failureAdvice;
    /// Why this run keeps no download list although list mode is chosen (no lock could be
    /// made): then it downloads as window mode does. Empty when it keeps the list.
    std::string listRefused;
    /// Why later starts cannot reach this one, as the status line says it; empty when they can.
    std::string listenProblem;
    /// New videos of the follows not looked at yet, for the launcher's count.
    int followNews = 0;
    /// Set when a video could be kept nowhere but in the Workspace: then it is not removed.
    bool keepWorkspace = false;
    /// yt-dlp's version in the downloader's interpreter (empty when it has none): asked at
    /// start beside the window; none while the probe has not answered (nothing waits for it).
    std::optional<std::string> downloaderVersion = std::string();
    beside::Task versionProbe;
    /// Makes this run the one Korvana that owns the download list, for a change to list mode
    /// in the settings; false when another one owns it or no lock can be made. None: nothing
    /// to claim (a test's session).
    std::function<bool()> claimList;

    const std::optional<std::string>& DownloaderVersion() const { return downloaderVersion; }
    /// The version is known from elsewhere: a probe still asking is dropped.
    void KnowVersion(std::string version)
    {
        versionProbe.Drop();
        downloaderVersion = std::move(version);
    }
};
