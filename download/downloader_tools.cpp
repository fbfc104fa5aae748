// SPDX-License-Identifier: MIT
#include "download/downloader_tools.h"

#include <unistd.h>

#include <QStandardPaths>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/log.h"

namespace {

struct StepResult {
    bool succeeded = false;
    std::string output;  ///< the last lines of standard output
    std::string errors;  ///< the tail of standard error
};

/// Runs one step, handing each line of its output to progress, within a time limit; the
/// cancel flag ends it early.
StepResult RunStep(const std::vector<std::string>& argv,
                   const std::function<void(const std::string&)>& progress,
                   const std::atomic<bool>& cancel, std::chrono::seconds limit,
                   bool keepErrors = true)
{
    StepResult result;
    // A folder for the error output only where it is wanted: a quick question (a version)
    // leaves nothing anywhere.
    const std::string scratch =
        keepErrors ? platform::MakePrivateFolder(platform::TempFolder()) : std::string();
    if (keepErrors && scratch.empty()) {
        result.errors = "no temporary folder";
        return result;
    }
    platform::ChildProcess child;
    platform::ChildIo io;
    if (keepErrors) {
        io.errorFile = scratch + "errors";
    }
    if (!child.Start(argv, keepErrors ? scratch : std::string("/"), io)) {
        result.errors = argv.front() + " could not be started";
        if (keepErrors) {
            platform::RemoveTree(scratch);
        }
        return result;
    }
    platform::ReadWatch watch(child, cancel, limit);
    std::string line;
    char buffer[1];
    // One byte at a time: the steps print a few hundred lines at most, and each line should
    // show as soon as it is printed.
    while (child.ReadExactly(buffer, 1) == 1) {
        if (buffer[0] == '\n' || buffer[0] == '\r') {
            if (!line.empty() && progress) {
                progress(line);
            }
            if (!line.empty()) {
                result.output = result.output.size() > 8192 ? line : result.output + line + "\n";
            }
            line.clear();
        } else if (line.size() < 4096) {
            line += buffer[0];
        }
    }
    if (!line.empty() && progress) {
        progress(line);
    }
    watch.Stop();
    const bool endedByItself = !child.Running();
    child.Terminate();
    const platform::ExitStatus status = child.Wait();
    if (keepErrors) {
        result.errors = platform::ReadFileTail(io.errorFile, 8192);
        platform::RemoveTree(scratch);
    }
    result.succeeded = endedByItself && !watch.Interrupted() && status.Success();
    if (watch.Interrupted()) {
        result.errors += cancel.load() ? "\ncancelled" : "\ntook too long";
    }
    return result;
}

std::string ReasonOf(const StepResult& step, const std::string& fallback)
{
    std::string reason = platform::LastErrorLine(step.errors, "ERROR: ");
    if (reason.empty()) {
        reason = platform::LastErrorLine(step.output, "ERROR: ");
    }
    return reason.empty() ? fallback : reason;
}

}  // namespace

std::string YtDlpVersion(const std::string& python)
{
    const std::atomic<bool> never{false};
    const StepResult step =
        RunStep({python, "-c", "import yt_dlp.version as v; print(v.__version__)"}, {}, never,
                std::chrono::seconds(15), false);
    if (!step.succeeded) {
        return {};
    }
    std::string version = step.output;
    while (!version.empty() && (version.back() == '\n' || version.back() == ' ')) {
        version.pop_back();
    }
    return version.find('\n') == std::string::npos ? version : std::string();
}

bool TooOldForYouTube(const std::string& version)
{
    int year = 0;
    int month = 0;
    int day = 0;
    if (std::sscanf(version.c_str(), "%d.%d.%d", &year, &month, &day) != 3) {
        return true;
    }
    return year * 10000 + month * 100 + day < 20240725;
}

std::string PrivateDownloaderFolder()
{
    // $XDG_DATA_HOME, else ~/.local/share, the home found even without $HOME.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
           "/korvana/yt-dlp";
}

UpdateResult UpdateDownloader(const std::string& basePython, const std::string& folder,
                              const std::string& indexUrl,
                              const std::function<void(const std::string&)>& progress,
                              const std::atomic<bool>& cancel)
{
    UpdateResult result;
    const std::string python = folder + "/bin/python3";
    const bool existed = platform::PathExists(python);
    if (!existed) {
        // The parent folders first: venv makes only the last one.
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
        if (progress) {
            progress("python3 -m venv " + folder);
        }
        const StepResult made = RunStep({basePython, "-m", "venv", "--", folder}, progress, cancel,
                                        std::chrono::minutes(3));
        if (!made.succeeded) {
            platform::RemoveTree(folder);
            result.reason = ReasonOf(made, "the virtual environment could not be made");
            return result;
        }
    }
    std::vector<std::string> install = {python,       "-m",
                                        "pip",        "install",
                                        "--upgrade",  "--disable-pip-version-check",
                                        "--no-input", "--progress-bar",
                                        "off"};
    if (!indexUrl.empty()) {
        install.insert(install.end(), {"--index-url", indexUrl});
    }
    install.emplace_back("yt-dlp");
    if (progress) {
        progress("pip install --upgrade yt-dlp");
    }
    const StepResult installed = RunStep(install, progress, cancel, std::chrono::minutes(10));
    if (!installed.succeeded) {
        if (!existed) {
            platform::RemoveTree(folder);
        }
        result.reason = ReasonOf(installed, "pip could not install yt-dlp");
        return result;
    }
    result.version = YtDlpVersion(python);
    if (result.version.empty()) {
        result.reason = "yt-dlp was installed, but " + python + " cannot import it";
        return result;
    }
    result.updated = true;
    result.python = python;
    qCDebug(lcDownload, "downloader updated: yt-dlp %s in %s", result.version.c_str(),
            folder.c_str());
    return result;
}
