// SPDX-License-Identifier: MIT
#include "download/downloader_child.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "download/completion.h"
#include "download/progress.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/http.h"
#include "shell/app.h"
#include "shell/exit_signals.h"
#include "shell/ids.h"

namespace {

std::string Interpreter()
{
    const char* python = std::getenv("KORVANA_PYTHON");
    return (python != nullptr && *python != '\0') ? python : "/usr/bin/python3";
}

}  // namespace

const char* ExtensionOf(DownloadFormat format)
{
    return format == DownloadFormat::Mp4 ? "mp4" : "flv";
}

std::vector<std::string> DownloaderArguments(DownloadFormat format, bool login,
                                             const std::string& user, const std::string& password,
                                             const std::string& url)
{
    std::vector<std::string> args = {"download.py"};
    if (format == DownloadFormat::Mp4) {
        args.emplace_back("-b");
    }
    if (login) {
        args.insert(args.end(), {"-u", user, "-p", password});
    }
    args.insert(args.end(), {"-o", std::string("download.") + ExtensionOf(format), url});
    return args;
}

void DownloadVideo(App& app, const std::string& target, const std::string& url)
{
    tk::Toolkit& t = app.toolkit;
    const std::string ext = ExtensionOf(app.downloadFormat);
    OpenProgressWindow(app, WithExtension(platform::FileNamePart(target), ext));

    const bool login = t.IsChecked(id::LoginToggle);
    const std::string user = login ? t.ControlText(id::UserField) : std::string();
    const std::string password = login ? t.ControlText(id::PasswordField) : std::string();

    platform::ChildProcess child;
    bool started = false;
    if (platform::IsWebAddress(url) && !app.workspace.Path().empty()) {
        std::vector<std::string> argv = {Interpreter()};
        const auto args = DownloaderArguments(app.downloadFormat, login, user, password, url);
        argv.insert(argv.end(), args.begin(), args.end());
        started = child.Start(argv, app.workspace.Path());
    }

    std::atomic<bool> cancelled{false};
    bool succeeded = false;
    if (started) {
        exit_signals::SetChildGroup(child.Pid());
        std::atomic<bool> readerDone{false};
        std::thread reader([&] {
            ReaderHooks hooks;
            hooks.read = [&child](char* buffer, std::size_t size) {
                return child.ReadExactly(buffer, size);
            };
            hooks.status = [&t](const std::string& text) {
                t.PostControlText(id::StatusLine, text);
                const auto percent = ProgressPercent(text);
                t.PostProgress(id::ProgressBar, percent ? static_cast<int>(*percent * 10) : -1);
            };
            hooks.hide = [&t] { t.PostHideWindow(id::ProgressWindow); };
            hooks.pause = [](int ms) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            };
            hooks.cancelled = &cancelled;
            RunProgressReader(hooks);
            readerDone.store(true);
            t.PostWake();
        });

        // Sleeps until a window event or the reader's end; updates from the reader are shown
        // as they come, since waiting lets the toolkit deliver them.
        for (;;) {
            const tk::Event event = t.WaitEvent();
            if (event.type == tk::EventType::Close && event.window == id::ProgressWindow) {
                cancelled.store(true);
                child.Terminate();
                child.Interrupt();
                reader.join();
                unlink(app.workspace.File(std::string("download.") + ext).c_str());
                break;
            }
            if (readerDone.load()) {
                reader.join();
                // The reader's end is the download's end: a child still running is ended, and
                // what it wrote until then is no complete video.
                const bool endedByItself = !child.Running();
                child.Terminate();
                succeeded = endedByItself && child.Wait().Success();
                break;
            }
        }
        exit_signals::SetChildGroup(0);
    }
    t.CloseWindow(id::ProgressWindow);
    FinishDownload(app, target, ext, cancelled.load(), succeeded);
}
