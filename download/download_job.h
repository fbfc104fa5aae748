// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "download/completion.h"
#include "download/item_commands.h"
#include "download/transfer_event.h"
#include "platform/beside.h"
#include "platform/child_process.h"
#include "platform/workspace.h"

/// Everything one download needs to know, handed over whole.
struct DownloadRequest {
    std::string python;     ///< the interpreter that runs the downloader
    std::string workspace;  ///< the Workspace, ending with '/': the downloader lives there
    DownloadFormat format = DownloadFormat::Flv;
    int maxResolution = 0;  ///< of an MPEG-4 download, by the shorter side; 0 for any
    bool login = false;
    std::string user;
    std::string password;
    std::string url;      ///< the video's page
    std::string target;   ///< the folder and file name stem it is saved under, no extension
    std::string cookies;  ///< as Settings::cookies
    /// Checks that download.py is whole in the Workspace before it runs.
    PayloadCheck payload = {};
};

enum class DownloadEnd {
    Saved,      ///< the video is in its folder
    NotSaved,   ///< it was downloaded, but could not go to its folder: kept elsewhere
    Failed,     ///< the downloader failed, or left nothing or an empty file
    Cancelled,  ///< the user cancelled it; nothing is left
};

struct DownloadOutcome {
    DownloadEnd end = DownloadEnd::Failed;
    SaveResult save;     ///< for Saved and NotSaved
    std::string reason;  ///< for Failed: the downloader's own last words, when it had any
};

/// What a job tells while it runs, on the thread of the receiver it was given; nothing once the
/// job is gone.
struct DownloadEvents {
    /// What the downloader tells while it runs: its progress, the line for StatusLine in it.
    std::function<void(const TransferEvent& event)> reported;
    /// The reader saw the download end: the progress window goes, and Finish may be called.
    std::function<void()> readerEnded;
};

/// One video's download: it owns the downloader child, the thread that reads its output, the
/// scratch file in the Workspace and the outcome. It is started, told to cancel, and finished
/// from the thread that made it; it tells of progress and of its end through its events.
class DownloadJob final {
public:
    /// The events are told on receiver's thread.
    DownloadJob(DownloadRequest request, DownloadEvents events, QObject* receiver);
    /// Ends a child still running; its reader is not awaited.
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    /// Starts the downloader and its reader. False when it could not start (no web address,
    /// no Workspace, no interpreter); Finish then reports a failure.
    bool Start();
    /// Ends the downloader at once; Finish then reports a cancel and leaves nothing.
    void Cancel();
    /// Whether the reader has ended (always true for a job that never started).
    bool ReaderEnded() const;
    /// Waits for the reader and the child, then saves the video or removes what is left.
    DownloadOutcome Finish();

    /// The scratch file's name in the Workspace.
    std::string ScratchName() const;
    /// The file name the progress window shows.
    std::string DisplayName() const;
    /// The file in the Workspace that takes the downloader's error output.
    std::string ErrorName() const;

private:
    DownloadRequest m_request;
    DownloadEvents m_events;
    QObject* m_receiver = nullptr;
    struct Reading;
    std::shared_ptr<Reading> m_reading;
    beside::Task m_reader;
    std::string m_startProblem;  ///< why the downloader could not be started
    std::string m_cookieCopy;    ///< written by the reader thread before it ends
    bool m_started = false;
    bool m_finished = false;
};
