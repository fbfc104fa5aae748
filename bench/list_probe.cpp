// SPDX-License-Identifier: MIT
// List-mode download figures, run by bench/download_list.py against a loopback service:
//
//   list_probe firstbyte HOST warm|cold FOLDER    ms to the 2nd download's first bytes. warm:
//                                                 from the folder chooser's answer in the main
//                                                 window of list mode (two rows selected, the
//                                                 downloaders started as the window starts them,
//                                                 given time to take requests, the last folder
//                                                 kept, the extractor named); cold: from the
//                                                 manager's adding, nothing started ahead and no
//                                                 extractor named
//   list_probe cpu HOST COUNT FOLDER              Korvana's own CPU share, children apart, while
//                                                 COUNT downloads run with the list shown
//   list_probe lateness HOST COUNT kept|none FOLDER
//                                                 the longest lateness in ms of a 1 ms timer on
//                                                 the window thread from the click that adds
//                                                 COUNT downloads (3 at once, the list shown,
//                                                 its file kept or not kept at all) to their
//                                                 end; the time the adding took; and the
//                                                 longest lateness after it
//   list_probe fetch HOST ID plain|embed|downloader FOLDER
//                                                 seconds from the adding of video ID (to a
//                                                 manager whose downloader has started) to its
//                                                 file saved, and the file's size; with the
//                                                 title put in (embed) or nothing (plain), or
//                                                 all of it left to the downloader
//   list_probe peertube HOST COUNT embed|plain FOLDER
//                                                 seconds from the click that adds COUNT
//                                                 PeerTube videos (3 at once, the downloaders
//                                                 started ahead) to the last one saved; embed:
//                                                 the title and its fellows put in, as the
//                                                 settings have it at first; plain: nothing
//
// The videos are m0..m<COUNT-1> of the service's catalog, saved as MPEG-4.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QEventLoop>
#include <QTimer>
#include "download/download_manager.h"
#include "platform/embedded.h"
#include "platform/files.h"
#include "shell/download_panel.h"
#include "shell/main_window.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "tests/window_helpers.h"

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<NewDownload> Videos(const std::string& host, int count, const std::string& folder,
                                bool named)
{
    std::vector<NewDownload> videos;
    for (int i = 0; i < count; ++i) {
        NewDownload video;
        video.item.title = "Media " + std::to_string(i);
        video.item.extractor = named ? "Generic" : "";
        video.item.videoId = "m" + std::to_string(i);
        video.item.url = "http://" + host + "/watch?v=m" + std::to_string(i);
        video.item.target = folder + "Media " + std::to_string(i);
        video.item.format = DownloadFormat::Mp4;
        videos.push_back(std::move(video));
    }
    return videos;
}

/// The same videos as a PeerTube search finds them on the service.
std::vector<NewDownload> PeerTubeVideos(const std::string& host, int count,
                                        const std::string& folder)
{
    std::vector<NewDownload> videos = Videos(host, count, folder, true);
    for (NewDownload& video : videos) {
        video.item.source = "PeerTube";
        video.item.extractor = "PeerTube";
    }
    return videos;
}

DownloadManagerOptions Options(const Session& session, const std::string& folder, int parallel)
{
    DownloadManagerOptions options;
    options.python = "/usr/bin/python3";
    options.script = session.workspace.Path() + "download.py";
    options.partialRoot = folder + "partial/";
    options.parallel = parallel;
    options.archiveFile = folder + "archive.txt";
    return options;
}

bool AllEnded(DownloadManager& manager)
{
    for (const DownloadItem& item : manager.Model().Items()) {
        if (item.state != DownloadState::Done && item.state != DownloadState::Failed) {
            return false;
        }
    }
    return true;
}

int Failures(DownloadManager& manager)
{
    int failed = 0;
    for (const DownloadItem& item : manager.Model().Items()) {
        if (item.state != DownloadState::Done) {
            std::fprintf(stderr, "failed: %s: %s\n", item.title.c_str(), item.reason.c_str());
            ++failed;
        }
    }
    return failed;
}

/// Waits for done() by the manager's own news, without polling: a poll would cost the very CPU
/// that is measured.
template <typename Done>
void AwaitNews(DownloadManager& manager, Done done, int limitMs)
{
    if (done()) {
        return;
    }
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto look = [&] {
        if (done()) {
            loop.quit();
        }
    };
    QObject::connect(&manager, &DownloadManager::activity, &loop, look);
    QObject::connect(&manager, &DownloadManager::ended, &loop, look);
    limit.start(limitMs);
    loop.exec();
}

/// Lets warm downloaders finish importing yt-dlp, as they have long before a user's click.
void Settle()
{
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: see the head of bench/list_probe.cpp\n");
        return 2;
    }
    InitApplication(argv[0]);
    const std::string mode = argv[1];
    const std::string host = argv[2];
    Session session;
    session.text = UiText(Language::English);
    session.workspace.Create(payload::Files(), payload::Block());
    const std::string folder = std::string(argv[argc - 1]) + "/";
    int result = 0;
    if (mode == "firstbyte" && std::string(argv[3]) == "warm") {
        // The user's way: two rows of a search chosen, then a folder in the chooser, whose
        // answer goes to DownloadSelectedInto.
        session.settings.downloads = DownloadMode{true, 3};
        session.settings.python = "/usr/bin/python3";
        session.settings.apiHost = host;
        session.settings.source = "api2";
        auto window = std::make_unique<MainWindow>(session);
        window->show();
        for (int i = 0; i < 2; ++i) {
            const std::string id = "m" + std::to_string(i);
            ListVideo(*window, {id, "Media " + std::to_string(i), "10", "3.0", "1167609600",
                                "http://" + host + "/watch?v=" + id, "", ""});
            SelectRow(*window, i);
        }
        Settle();
        DownloadManager& manager = *window->ListDownloads();
        QElapsedTimer clock;
        qint64 second = -1;
        QObject::connect(&manager, &DownloadManager::firstBytes, [&](quint64 id) {
            if (manager.Model().Items().size() > 1 && id == manager.Model().Items()[1].id) {
                second = clock.nsecsElapsed();
            }
        });
        clock.start();
        window->DownloadSelectedInto(DownloadFormat::Mp4, folder);
        AwaitNews(
            manager, [&] { return manager.Model().rowCount() == 2 && AllEnded(manager); }, 120000);
        std::printf("%.1f\n", static_cast<double>(second) / 1e6);
        result = Failures(manager) == 0 && second >= 0 ? 0 : 1;
        manager.Suspend();
        window.reset();
    } else if (mode == "firstbyte") {
        DownloadManager manager(Options(session, folder, 3), DownloadWordsOf(session.text));
        QElapsedTimer clock;
        qint64 second = -1;
        QObject::connect(&manager, &DownloadManager::firstBytes, [&](quint64 id) {
            if (id == manager.Model().Items()[1].id) {
                second = clock.nsecsElapsed();
            }
        });
        clock.start();
        manager.Add(Videos(host, 2, folder, false));
        AwaitNews(
            manager, [&] { return AllEnded(manager); }, 120000);
        std::printf("%.1f\n", static_cast<double>(second) / 1e6);
        result = Failures(manager) == 0 && second >= 0 ? 0 : 1;
    } else if (mode == "fetch") {
        DownloadManagerOptions options = Options(session, folder, 1);
        const bool embed = std::string(argv[4]) == "embed";
        options.nativeTransfers = std::string(argv[4]) != "downloader";
        options.extras = [embed] {
            MediaExtras extras;
            extras.embedMetadata = embed;
            return extras;
        };
        DownloadManager manager(options, DownloadWordsOf(session.text));
        manager.Warm();
        Settle();
        std::vector<NewDownload> video = Videos(host, 1, folder, true);
        NewDownload& row = video[0];
        row.item.title = row.item.videoId = argv[3];
        row.item.url = "http://" + host + "/watch?v=" + row.item.videoId;
        row.item.target = folder + row.item.videoId;
        QElapsedTimer clock;
        clock.start();
        manager.Add(std::move(video));
        AwaitNews(
            manager, [&] { return AllEnded(manager); }, 600000);
        std::printf("%.3f %lld\n", static_cast<double>(clock.nsecsElapsed()) / 1e9,
                    platform::FileSize(folder + argv[3] + ".mp4"));
        result = Failures(manager) == 0 ? 0 : 1;
    } else if (mode == "cpu") {
        const int count = std::atoi(argv[3]);
        DownloadManager manager(Options(session, folder, count), DownloadWordsOf(session.text));
        DownloadPanel panel(session, manager, nullptr);
        panel.resize(800, 300);
        panel.show();
        manager.Warm();
        Settle();
        // Measured from the moment all run to the first end: the share while all three run.
        manager.Add(Videos(host, count, folder, true));
        AwaitNews(
            manager, [&] { return manager.Running() == count; }, 60000);
        long long before = 0;
        for (const DownloadItem& item : manager.Model().Items()) {
            before += item.done;
        }
        QElapsedTimer clock;
        clock.start();
        const double cpu = CpuSeconds();
        AwaitNews(
            manager, [&] { return manager.Running() < count; }, 600000);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double used = CpuSeconds() - cpu;
        long long after = 0;
        for (const DownloadItem& item : manager.Model().Items()) {
            after += item.done;
        }
        std::printf("%.4f %.2f\n", used / seconds,
                    static_cast<double>(after - before) / seconds / count / 1e6);
        AwaitNews(
            manager, [&] { return AllEnded(manager); }, 600000);
        result = Failures(manager) == 0 ? 0 : 1;
    } else if (mode == "lateness") {
        const int count = std::atoi(argv[3]);
        DownloadManagerOptions options = Options(session, folder, 3);
        if (std::string(argv[4]) == "kept") {
            options.listFile = folder + "downloads.json";
        }
        DownloadManager manager(options, DownloadWordsOf(session.text));
        DownloadPanel panel(session, manager, nullptr);
        panel.resize(800, 300);
        panel.show();
        manager.Warm();
        Settle();
        // The timer's lateness is how long the window thread could not answer the user.
        QElapsedTimer clock;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        qint64 last = -1;
        qint64 longest = 0;
        qint64 added = -1;
        qint64 longestAfter = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 late = now - last - 1000000;
            longest = std::max(longest, late);
            if (added >= 0 && last >= added) {
                longestAfter = std::max(longestAfter, late);
            }
            last = now;
        });
        clock.start();
        // The click itself counts: the rows' adding is the first wait.
        last = 0;
        tick.start();
        manager.Add(Videos(host, count, folder, true));
        added = clock.nsecsElapsed();
        AwaitNews(
            manager, [&] { return AllEnded(manager); }, 900000);
        tick.stop();
        std::printf("%.2f %.2f %.2f\n", static_cast<double>(longest) / 1e6,
                    static_cast<double>(added) / 1e6, static_cast<double>(longestAfter) / 1e6);
        result = Failures(manager) == 0 ? 0 : 1;
    } else if (mode == "peertube") {
        const int count = std::atoi(argv[3]);
        DownloadManagerOptions options = Options(session, folder, 3);
        const bool embed = std::string(argv[4]) == "embed";
        options.extras = [embed] { return MediaExtras{{}, false, false, embed}; };
        DownloadManager manager(options, DownloadWordsOf(session.text));
        manager.Warm();
        Settle();
        QElapsedTimer clock;
        clock.start();
        manager.Add(PeerTubeVideos(host, count, folder));
        AwaitNews(
            manager, [&] { return AllEnded(manager); }, 900000);
        std::printf("%.3f\n", static_cast<double>(clock.nsecsElapsed()) / 1e9);
        result = Failures(manager) == 0 ? 0 : 1;
    }
    session.workspace.Remove();
    return result;
}
