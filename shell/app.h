// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/settings.h"
#include "platform/workspace.h"
#include "search/list_sorting.h"
#include "search/record_store.h"
#include "search/result_list.h"
#include "search/search_backend.h"
#include "shell/anchor_layout.h"
#include "shell/download_queue.h"
#include "shell/source_choice.h"
#include "shell/ui_text.h"
#include "toolkit/toolkit.h"

/// The account given on the command line: the user name and the password.
struct Account {
    std::string user;
    std::string password;
    bool operator==(const Account&) const = default;
};

/// The result list's cells, read from the rows and their records when the list draws them.
class ResultSource final : public tk::ListSource {
public:
    ResultSource(const RecordStore& records, const ResultList& rows, const UiText& text)
        : m_records(records), m_rows(rows), m_text(text)
    {
    }
    int RowCount() const override { return static_cast<int>(m_rows.Size()); }
    std::string CellText(int row, int column) const override;
    /// The record a row shows.
    RecordView Record(int row) const
    {
        return m_records.At(m_rows.RecordIndex(static_cast<std::size_t>(row)));
    }

private:
    const RecordStore& m_records;
    const ResultList& m_rows;
    const UiText& m_text;
};

/// Everything one run of Korvana holds. Commands are handed this; nothing else is global.
struct App {
    Settings settings;
    UiText text;
    // The list's storage comes before the toolkit, so that it outlives the windows that show it.
    RecordStore records;  ///< every video received since start or the last clearing
    ResultList results;   ///< the result list's rows, each naming its record
    ResultSource resultSource{records, results, text};
    tk::Toolkit toolkit;
    AnchorLayout layout;
    Workspace workspace;
    std::string lastFolder;     ///< where the folder chooser opens; trailing '/'
    std::string replyBuffer;    ///< the text of the most recent search reply
    std::string failureAdvice;  ///< the download failure report's text
    Account account;
    SortState sortState;  ///< kept across clearing
    /// Where searches go; made from the settings when the first search needs it.
    std::shared_ptr<const SearchBackend> searchBackend;
    std::vector<SourceChoice> sourceChoices;  ///< the source drop-down's entries
    /// yt-dlp's version in the downloader's interpreter: asked at start off the window's way,
    /// read once the probe answers.
    std::future<std::string> versionProbe;
    std::string downloaderVersion;
    SearchError lastSearchError;  ///< why the latest search failed, if it did
    DownloadQueue downloads;
    /// Set when a video could be kept nowhere but in the Workspace: then it is not removed.
    bool keepWorkspace = false;
    /// Starts one download; empty means a real download job. Replaced where a test needs to
    /// see the downloads a command makes.
    std::function<void(App&, const std::string& target, const std::string& url)> downloadVideo;
};
