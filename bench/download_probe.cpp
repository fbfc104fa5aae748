// SPDX-License-Identifier: MIT
// Download figures with the stand-in downloader streaming one progress line every 100 ms for
// 30 s: Korvana's own CPU time meanwhile, and the delay from the stand-in writing a progress
// line to StatusLine showing it.
//
// usage: download_probe FAKE_DOWNLOADER [SECONDS]
//        download_probe --page PAGE-ADDRESS   (a real download: wall time and CPU, for
//                                              bench/throughput.py)
#include <sys/resource.h>

#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "download/downloader_child.h"
#include "platform/embedded.h"
#include "platform/files.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "tests/window_helpers.h"

namespace {

// Adds user and system time. With RUSAGE_CHILDREN it covers just those children that have ended
// and been waited for, so a downloader still running would count as nothing.
double CpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds since the epoch rather than a steady clock's, because main subtracts times that another
// process wrote to a file.
double Now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FAKE_DOWNLOADER [SECONDS] | --page ADDRESS\n", argv[0]);
        return 2;
    }
    if (std::string(argv[1]) == "--page" && argc > 2) {
        // The last argument 0 keeps a platform the caller has already chosen. It has to be set
        // before the application object exists, as Qt reads it then.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const std::string tmp = platform::MakePrivateFolder("/tmp");
        setenv("TMPDIR", tmp.c_str(), 1);
        InitApplication(argv[0]);
        Session session;
        StartSession(session);
        MainWindow window(session);
        // Both baselines follow the window's construction, which keeps start-up out of the
        // figures.
        const double cpuBefore = CpuSeconds();
        const double wallBefore = Now();
        DownloadAndWait(window, DownloadFormat::Flv, tmp + "video", argv[2]);
        const double wall = Now() - wallBefore;
        std::printf("wall %.3f korvana_cpu %.3f downloader_cpu %.3f bytes %lld\n", wall,
                    CpuSeconds() - cpuBefore, CpuSeconds(RUSAGE_CHILDREN),
                    platform::FileSize(tmp + "video.flv"));
        session.workspace.Remove();
        platform::RemoveTree(tmp);
        return 0;
    }
    const std::string seconds = argc > 2 ? argv[2] : "30";
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string tmp = platform::MakePrivateFolder("/tmp");
    setenv("TMPDIR", tmp.c_str(), 1);
    // A child process inherits the environment as it is when started, so these settings must
    // precede the download.
    setenv("FAKE_MODE", "steady", 1);
    setenv("FAKE_SECONDS", seconds.c_str(), 1);
    setenv("FAKE_TIMES", (tmp + "times").c_str(), 1);
    InitApplication(argv[0]);

    Session session;
    session.settings.python = argv[1];
    StartSession(session);
    MainWindow window(session);

    std::map<long, double> shown;  // progress line number -> when StatusLine showed it
    // Fires inside the event loop that DownloadAndWait runs, since the progress window does not
    // exist before the download starts. If the field is not found then, nothing is recorded and
    // the report counts 0 lines.
    QTimer::singleShot(20, [&] {
        ProgressWindow* progress = window.Downloads().ActiveWindow();
        auto* status = progress != nullptr ? Find<QLineEdit>(progress, "statusLine") : nullptr;
        if (status == nullptr) {
            return;
        }
        QObject::connect(status, &QLineEdit::textChanged, [&shown](const QString& text) {
            // The line number is read from between "(" and "k": "(12.0k" gives 12. Text without a
            // number there gives 0.
            const qsizetype open = text.indexOf(QLatin1Char('('));
            const long n = static_cast<long>(
                text.mid(open + 1).trimmed().split(QLatin1Char('k'))[0].toDouble());
            // emplace keeps the first time a number appears; later changes showing the same number
            // do not move it.
            shown.emplace(n, Now());
        });
    });

    const double cpuBefore = CpuSeconds();
    const double wallBefore = Now();
    DownloadAndWait(window, DownloadFormat::Flv, tmp + "video", "http://127.0.0.1:9/watch?v=bench");
    const double wall = Now() - wallBefore;
    const double cpu = CpuSeconds() - cpuBefore;

    std::vector<double> delays;
    std::ifstream times(tmp + "times");
    long n = 0;
    double written = 0;
    // Pairs each written line with its display by number; lines that were never shown are left out
    // of the percentiles. Written at 100.000 s and shown at 100.004 s gives 4 ms.
    while (times >> n >> written) {
        const auto it = shown.find(n);
        if (it != shown.end()) {
            delays.push_back((it->second - written) * 1000.0);
        }
    }
    std::printf("streamed %.1f s of progress lines (one every 100 ms)\n", wall);
    std::printf("Korvana CPU: %.3f s = %.2f%% of one core\n", cpu, 100.0 * cpu / wall);
    std::printf(
        "line written -> StatusLine shows it: median %.2f ms, p95 %.2f ms, max %.2f ms "
        "(%zu lines)\n",
        Percentile(delays, 0.5), Percentile(delays, 0.95), Percentile(delays, 1.0), delays.size());
    session.workspace.Remove();
    platform::RemoveTree(tmp);
    return 0;
}
