// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "download/item_commands.h"
#include "search/list_sorting.h"
#include "search/record_store.h"
#include "shell/anchor_layout.h"
#include "shell/ui_text.h"
#include "shell/workspace.h"
#include "toolkit/toolkit.h"

/// The account given on the command line: the user name and the password.
struct Account {
    std::string user;
    std::string password;
    bool operator==(const Account&) const = default;
};

/// Everything one run of Korvana holds. Commands are handed this; nothing else is global.
struct App {
    tk::Toolkit toolkit;
    AnchorLayout layout;
    UiText text;
    Workspace workspace;
    std::string lastFolder;     ///< where the folder chooser opens; trailing '/'
    std::string replyBuffer;    ///< the text of the most recent search reply
    std::string failureAdvice;  ///< the download failure report's text
    Account account;
    RecordStore records;  ///< every video received since start or the last clearing
    KnownIds knownIds;    ///< the ids of the rows in the result list
    SortState sortState;  ///< kept across clearing
    DownloadFormat downloadFormat = DownloadFormat::Flv;
    std::string saveFolder;  ///< the folder of the current download command; trailing '/'
    bool jpegDecoderEnabled = false;
    /// Set when a video could be kept nowhere but in the Workspace: then it is not removed.
    bool keepWorkspace = false;
    /// Downloads one video; empty means the real downloader. Replaced where a test needs to
    /// see the downloads a command makes.
    std::function<void(App&, const std::string& target, const std::string& url)> downloadVideo;
};
