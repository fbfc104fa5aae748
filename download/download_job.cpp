// SPDX-License-Identifier: MIT
#include "download/download_job.h"

#include <chrono>

#include "download/downloader_child.h"
#include "download/progress.h"
#include "platform/exit_cleanup.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/yt_dlp.h"

namespace {

constexpr std::chrono::milliseconds kExitGrace{3000};

}  // namespace

/// What the job and its reader share: the reader may outlive a job dropped while it ends.
struct DownloadJob::Reading {
    platform::ChildProcess child;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> ended{true};
    bool endedByItself = false;  ///< written by the reader before ended
};

DownloadJob::DownloadJob(DownloadRequest request, DownloadEvents events, QObject* receiver)
    : m_request(std::move(request)),
      m_events(std::move(events)),
      m_receiver(receiver),
      m_reading(std::make_shared<Reading>())
{
}

DownloadJob::~DownloadJob()
{
    if (m_started && !m_finished) {
        Cancel();
        Finish();
    }
}

bool DownloadJob::ReaderEnded() const
{
    return m_reading->ended.load();
}

std::string DownloadJob::ScratchName() const
{
    return std::string("download.") + ExtensionOf(m_request.format);
}

std::string DownloadJob::ErrorName() const
{
    return ScratchName() + ".err";
}

std::string DownloadJob::DisplayName() const
{
    return WithExtension(platform::FileNamePart(m_request.target), ExtensionOf(m_request.format));
}

bool DownloadJob::Start()
{
    if (!platform::IsWebAddress(m_request.url)) {
        m_startProblem = "the video's address is no web address";
        return false;
    }
    if (m_request.workspace.empty()) {
        m_startProblem = "no private folder could be made in " + platform::TempFolder();
        return false;
    }
    if (m_request.payload) {
        m_startProblem = m_request.payload("download.py");
        if (!m_startProblem.empty()) {
            return false;
        }
    }
    const CookieOptions cookies = PrepareCookies(m_request.cookies, m_request.workspace);
    if (!cookies.problem.empty()) {
        m_startProblem = cookies.problem;
        return false;
    }
    m_cookieCopy = cookies.copy;
    std::vector<std::string> argv = {m_request.python};
    const auto args =
        DownloaderArguments(m_request.format, m_request.login, m_request.user, m_request.url,
                            cookies.arguments, m_request.maxResolution);
    argv.insert(argv.end(), args.begin(), args.end());
    {
        std::string line;
        for (std::size_t i = 0; i < argv.size(); ++i) {
            line += (i ? " " : "") + argv[i];
        }
        qCDebug(lcDownload, "starting: %s", line.c_str());
    }
    platform::ChildIo io;
    if (m_request.login) {
        io.input = m_request.password;
    }
    io.errorFile = m_request.workspace + ErrorName();
    if (!m_reading->child.Start(argv, m_request.workspace, io)) {
        m_startProblem = platform::InterpreterProblem(m_request.python);
        qCDebug(lcDownload, "the downloader could not be started: %s", m_startProblem.c_str());
        return false;
    }
    m_started = true;
    exit_cleanup::AddChildGroup(m_reading->child.Pid());
    m_reading->ended.store(false);
    m_reader = beside::Run(
        m_receiver,
        [reading = m_reading, reported = m_events.reported](const beside::Context& context) {
            ReaderHooks hooks;
            hooks.read = [&reading](char* buffer, std::size_t size) {
                return reading->child.ReadExactly(buffer, size);
            };
            hooks.status = [&context, &reported](const std::string& text) {
                if (reported) {
                    // Only the line tells how far: the counts in it are rounded for reading.
                    context.Post([reported, progress = TransferProgress{
                                                .done = -1, .total = -1, .line = text}] {
                        reported(progress);
                    });
                }
            };
            hooks.hide = [] {};
            hooks.pause = [](int ms) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            };
            hooks.cancelled = &reading->cancelled;
            RunProgressReader(hooks);
            // Waited for here, beside the window: a child whose output has ended is given a
            // moment to exit by itself before it counts as one that had to be ended.
            reading->endedByItself =
                !reading->cancelled.load() && reading->child.EndsWithin(kExitGrace);
            reading->ended.store(true);
        },
        [this] {
            if (m_events.readerEnded) {
                m_events.readerEnded();
            }
        });
    return true;
}

void DownloadJob::Cancel()
{
    m_reading->cancelled.store(true);
    if (m_started) {
        m_reading->child.Terminate();
        m_reading->child.Interrupt();
    }
}

DownloadOutcome DownloadJob::Finish()
{
    DownloadOutcome outcome;
    m_finished = true;
    const std::string ext = ExtensionOf(m_request.format);
    const std::string scratch =
        m_request.workspace.empty() ? std::string() : m_request.workspace + ScratchName();
    bool succeeded = false;
    if (m_started) {
        // The reader's end is the download's end: a child still running is ended, and what it
        // wrote until then is no complete video. A reader still on its way (a cancelled job
        // that goes) is not awaited: the child it reads is ended, so it ends soon by itself.
        const bool endedByItself = m_reading->ended.load() && m_reading->endedByItself;
        m_reader.Drop();
        platform::ChildProcess& child = m_reading->child;
        child.Terminate();
        const platform::ExitStatus status = child.Wait();
        succeeded = endedByItself && status.Success();
        exit_cleanup::ForgetChildGroup(child.Pid());
        qCDebug(lcDownload, "downloader ended: %s, exit %d, signal %d",
                endedByItself ? "by itself" : "ended by Korvana", status.code, status.signal);
        // The child's error output: its last line is the reason, and the whole goes to the log.
        const std::string errors = m_request.workspace + ErrorName();
        std::string text = platform::ReadFileTail(errors, std::size_t{16} * 1024);
        platform::RemoveFile(errors);
        if (!text.empty()) {
            qCDebug(lcDownload, "downloader said: %s", text.c_str());
        }
        outcome.reason = platform::LastErrorLine(text, "download.py: ");
    } else {
        outcome.reason = m_startProblem;
    }
    if (!m_cookieCopy.empty()) {
        platform::RemoveFile(m_cookieCopy);
    }
    if (m_reading->cancelled.load()) {
        if (!scratch.empty()) {
            platform::RemoveFile(scratch);
        }
        outcome.end = DownloadEnd::Cancelled;
        return outcome;
    }
    const long long size = scratch.empty() ? -1 : platform::FileSize(scratch);
    if (size < 1 || !succeeded) {
        // A partial or empty file is no video: it is not handed over as one.
        if (size >= 0) {
            platform::RemoveFile(scratch);
        }
        qCDebug(lcDownload, "failed: %s", size < 1 ? "no file or an empty one" : "downloader");
        outcome.end = DownloadEnd::Failed;
        return outcome;
    }
    outcome.save = SaveDownload(scratch, m_request.target, ext);
    outcome.end = outcome.save.saved ? DownloadEnd::Saved : DownloadEnd::NotSaved;
    outcome.reason.clear();
    return outcome;
}
