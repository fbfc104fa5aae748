// SPDX-License-Identifier: MIT
// A round of checks of 50 PeerTube follows against the local service, from CheckAll to the
// round's end, beside curl fetching the same 50 addresses one after another (one curl a
// request, as a script checking feeds would). The event loop's thread is timed throughout:
// the longest it went without turning is what a window would have waited.
//
//     build/bench/follow_check_bench [RUNS]
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "follow/follow_list.h"
#include "platform/files.h"
#include "search/peertube_backend.h"
#include "search/peertube_reply.h"
#include "tests/local_service.h"

namespace {

constexpr int kFollows = 50;

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    LocalService service({"--extra-videos", "300"});
    const std::string base = "http://" + service.host();
    const std::string folder = platform::MakePrivateFolder(platform::TempFolder());
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();

    // Follows checked an hour ago, each of other words: each check asks one page.
    std::vector<Follow> follows;
    std::vector<std::string> addresses;
    const PeerTubeBackend probe(base);
    for (int i = 0; i < kFollows; ++i) {
        Follow follow;
        follow.id = std::to_string(i + 1);
        follow.name = follow.words = "video " + std::to_string(i);
        follow.source = "peertube:" + base;
        follow.lastCheck = now - 3600;
        follow.lastFullCheck = now - 3600;
        follows.push_back(follow);
        const SearchRequest request = CheckRequest(follow, probe.Abilities(), false, now);
        addresses.push_back(PeerTubeSearchAddress(base, request.words, request.filters,
                                                  request.start, request.now));
    }

    std::vector<double> korvana;
    std::vector<double> curl;
    qint64 longestWait = 0;
    for (int run = 0; run < runs; ++run) {
        int error = 0;
        if (!WriteFollows(folder + "follows.json", follows, error)) {
            std::fprintf(stderr, "cannot write the follows: errno %d\n", error);
            return 1;
        }
        {
            FollowList list(folder + "follows.json", [](const std::string& source) {
                return std::shared_ptr<const SearchBackend>(
                    std::make_shared<PeerTubeBackend>(source.substr(9)));
            });
            list.Load(now);
            QEventLoop loop;
            QObject::connect(&list, &FollowList::roundEnded, &loop, &QEventLoop::quit);
            // The loop's turns, every millisecond asked: the gaps between them are its waits.
            QElapsedTimer beat;
            beat.start();
            qint64 last = 0;
            QTimer ticker;
            ticker.setTimerType(Qt::PreciseTimer);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                const qint64 at = beat.nsecsElapsed();
                longestWait = std::max(longestWait, at - last);
                last = at;
            });
            QElapsedTimer clock;
            clock.start();
            ticker.start(1);
            last = beat.nsecsElapsed();
            list.CheckAll(now);
            loop.exec();
            korvana.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            ticker.stop();
        }
        QElapsedTimer clock;
        clock.start();
        for (const std::string& address : addresses) {
            if (std::system(("curl -s -o /dev/null '" + address + "'").c_str()) != 0) {
                std::fprintf(stderr, "curl failed\n");
                return 1;
            }
        }
        curl.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    platform::RemoveTree(folder);
    const Spread k = SpreadOf(korvana);
    const Spread c = SpreadOf(curl);
    std::printf("%d follows, %d paired runs\n", kFollows, runs);
    std::printf("korvana round: %.1f ms (%.1f-%.1f)\n", k.median, k.low, k.high);
    std::printf("curl x%d:      %.1f ms (%.1f-%.1f)\n", kFollows, c.median, c.low, c.high);
    std::printf("ratio: %.2f\n", k.median / c.median);
    std::printf("longest wait of the loop's thread: %.1f ms\n",
                static_cast<double>(longestWait) / 1e6);
    return 0;
}
