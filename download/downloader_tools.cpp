// SPDX-License-Identifier: MIT
#include "download/downloader_tools.h"

#include <QStandardPaths>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "download/plain_failure.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/yt_dlp.h"

namespace {

std::string ReasonOf(const platform::StepResult& step, const std::string& fallback)
{
    std::string reason = platform::LastErrorLine(step.errors, "ERROR: ");
    if (reason.empty()) {
        reason = platform::LastErrorLine(step.output, "ERROR: ");
    }
    return reason.empty() ? fallback : reason;
}

}  // namespace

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
    // Everything is made beside the environment in use and switched in by one rename, so that
    // a cancel, a failure or a crash at any point leaves the old one whole and in use.
    const std::filesystem::path target(folder);
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    std::string staging =
        platform::MakePrivateFolder(target.parent_path().string(), ".yt-dlp-update-");
    if (staging.empty()) {
        result.reason = "no folder could be made in " + target.parent_path().string();
        return result;
    }
    staging.pop_back();
    // pip's own scratch folders go into a folder of ours, removed whatever pip leaves.
    const std::string scratch = platform::MakePrivateFolder(platform::TempFolder());
    const auto fail = [&](const std::string& reason) {
        platform::RemoveTree(staging);
        if (!scratch.empty()) {
            platform::RemoveTree(scratch);
        }
        result.reason = reason;
        return result;
    };
    if (scratch.empty()) {
        return fail("no folder could be made in " + platform::TempFolder());
    }
    const std::vector<std::string> environment = {"TMPDIR=" + scratch};
    // In the words that say what to install: a program that cannot start says only that.
    if (!platform::CanRun(basePython)) {
        return fail("the interpreter " + basePython + " was not found");
    }

    if (progress) {
        progress("python3 -m venv " + folder);
    }
    const platform::StepResult made =
        platform::RunStep({basePython, "-m", "venv", "--", staging}, progress, cancel,
                          std::chrono::minutes(3), true, environment);
    if (!made.succeeded) {
        return fail(ReasonOf(made, "the virtual environment could not be made"));
    }
    const std::string python = EnvironmentPython(staging);
    // Wheels only: a source archive would run its own setup code on this machine.
    std::vector<std::string> install = {python,       "-m",
                                        "pip",        "install",
                                        "--upgrade",  "--only-binary",
                                        ":all:",      "--disable-pip-version-check",
                                        "--no-input", "--progress-bar",
                                        "off"};
    if (!indexUrl.empty()) {
        install.insert(install.end(), {"--index-url", indexUrl});
    }
    // Its default extras bring yt-dlp-ejs, which solves YouTube's challenges in a JavaScript
    // runtime: a runtime on PATH serves (the scripts look there too), else deno comes along,
    // into the environment's own folder.
    install.emplace_back("yt-dlp[default]");
    const bool withDeno = !JsRuntimeFor({}).has_value();
    if (withDeno) {
        install.emplace_back("deno");
    }
    if (progress) {
        progress(withDeno ? "pip install --upgrade yt-dlp[default] deno"
                          : "pip install --upgrade yt-dlp[default]");
    }
    const platform::StepResult installed =
        platform::RunStep(install, progress, cancel, std::chrono::minutes(10), true, environment);
    if (!installed.succeeded) {
        // pip retries a connection quietly and then says only that nothing was found.
        result.indexUnreachable = ClassifyFailure(installed.errors + installed.output).cause ==
                                  FailureCause::NoConnection;
        return fail(ReasonOf(installed, "pip could not install yt-dlp"));
    }
    // A package that only claims to be yt-dlp is not taken: its downloader must be there.
    const platform::StepResult checked = platform::RunStep(
        {python, "-c",
         "import yt_dlp, yt_dlp.version; yt_dlp.YoutubeDL; print(yt_dlp.version.__version__)"},
        {}, cancel, std::chrono::minutes(1), true, environment);
    std::string version = checked.output;
    while (!version.empty() && (version.back() == '\n' || version.back() == ' ')) {
        version.pop_back();
    }
    if (!checked.succeeded || version.empty() || version.find('\n') != std::string::npos) {
        return fail("the package installed is no working yt-dlp");
    }
    if (cancel.load()) {
        return fail("cancelled");
    }
    // One rename switches: with an environment in place the two trade places, and the old
    // one, now under the staging name, goes.
    int switchError = 0;
    if (!platform::SwitchInto(staging, folder, switchError)) {
        return fail("the new downloader could not be put in place: " +
                    std::string(std::strerror(switchError)));
    }
    platform::RemoveTree(staging);
    platform::RemoveTree(scratch);
    result.updated = true;
    result.python = EnvironmentPython(folder);
    result.version = version;
    result.runtime = JsRuntimeFor(result.python);
    qCDebug(lcDownload, "downloader updated: yt-dlp %s in %s", result.version.c_str(),
            folder.c_str());
    return result;
}
