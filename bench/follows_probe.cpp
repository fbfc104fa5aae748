// SPDX-License-Identifier: MIT
// The follows file's figures: a file as a user with the most follows keeps it (500 follows,
// 50,000 seen ids in all: YouTube's of 11 characters, PeerTube's UUIDs, a few new ones each,
// names, filters, title filters, folders), and what reading it at start costs. bench/follows.py
// runs this probe, each read in a process of its own, and pairs the time with start-up's.
//
//   follows_probe write PATH      writes the file
//   follows_probe read PATH       reads it as start-up does and prints the resident memory
//                                 before and after (VmRSS), the peak before and after (VmHWM),
//                                 in kB, and the milliseconds ReadFollows took
//   follows_probe document PATH   the same through Qt's JSON document, as the file was read
//                                 before: the figures it is set against
// Before the first figure Qt's file classes have been used once, as Korvana has used them
// long before it reads its follows.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <QFileInfo>

#include "bench/proc_status.h"
#include "follow/follow_store.h"
#include "platform/files.h"
#include "tests/follows_by_qt.h"

namespace {

constexpr std::size_t kFollows = 500;
constexpr std::size_t kSeen = 50000;

/// A YouTube id of 11 characters, or a PeerTube UUID, different for every n.
std::string VideoId(bool peertube, std::size_t n)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::uint64_t x = (n + 1) * 0x9E3779B97F4A7C15ULL;
    if (!peertube) {
        std::string id;
        for (int i = 0; i < 11; ++i) {
            id += kAlphabet[x & 63U];
            x = (x >> 6U) | (x << 58U);
        }
        return id;
    }
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "%08x-%04x-4%03x-a%03x-%012llx",
                  static_cast<unsigned>(x >> 32U), static_cast<unsigned>(x & 0xFFFFU),
                  static_cast<unsigned>(n & 0xFFFU), static_cast<unsigned>((x >> 20U) & 0xFFFU),
                  static_cast<unsigned long long>(x & 0xFFFFFFFFFFFFULL));
    return uuid;
}

std::vector<Follow> ManyFollows()
{
    std::vector<Follow> follows(kFollows);
    // Uneven as a user's are: from 20 to 180 seen, 100 on average; the rest to the last one.
    std::size_t left = kSeen;
    std::size_t n = 0;
    for (std::size_t i = 0; i < kFollows; ++i) {
        Follow& follow = follows[i];
        const bool peertube = i % 5 >= 3;  // two in five
        follow.id = std::to_string(i + 1);
        if (i % 10 == 9) {
            follow.source = peertube ? "peertube:https://sepiasearch.org" : "youtube";
            follow.words = "kde plasma " + std::to_string(i);
            follow.name = (peertube ? "PeerTube: " : "YouTube: ") + follow.words;
            follow.filters.order = SearchOrder::Newest;
            follow.titleFilter = "^Plasma \\d+";
            follow.titleIsPattern = true;
        } else {
            follow.source = "links";
            follow.words = peertube ? "https://tube.example.org/c/channel_" + std::to_string(i)
                                    : "https://www.youtube.com/channel/UC" + VideoId(false, i) +
                                          VideoId(false, i + 1).substr(0, 11);
            follow.name = "A channel with a name of some length " + std::to_string(i);
        }
        const std::size_t count = i + 1 == kFollows ? left : std::min(left, 20 + (i * 37) % 161);
        left -= count;
        for (std::size_t k = 0; k < count; ++k) {
            follow.seen.push_back(VideoId(peertube, n++));
        }
        for (std::size_t k = 0; k < i % 4 && k < count; ++k) {
            follow.fresh.push_back(VideoId(peertube, n - 1 - k));
        }
        follow.lastCheck = 1800000000 + static_cast<std::int64_t>(i);
        follow.lastFullCheck = 1799000000;
        if (i % 3 == 0) {
            follow.folder = "/home/someone/Videos/Follows/" + std::to_string(i);
            follow.format = "mp4";
        }
        if (i % 50 == 0) {
            follow.problem = "The instance did not answer in time.";
        }
    }
    return follows;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: follows_probe write|read PATH\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string path = argv[2];
    if (mode == "write") {
        int error = 0;
        return WriteFollows(path, ManyFollows(), error) ? 0 : 1;
    }
    static_cast<void>(QFileInfo(QString::fromStdString(path + ".none")).isSymLink());
    const long rssBefore = StatusKilobytes("VmRSS");
    const long peakBefore = StatusKilobytes("VmHWM");
    const auto start = std::chrono::steady_clock::now();
    FollowsRead read;
    if (mode == "document") {
        read.follows =
            FollowsByQt(platform::ReadFileTail(path, kMostFollowsBytes)).value_or(read.follows);
    } else {
        read = ReadFollows(path, 0);
    }
    const auto end = std::chrono::steady_clock::now();
    std::size_t seen = 0;
    for (const Follow& follow : read.follows) {
        seen += follow.seen.size();
    }
    std::printf(
        "follows=%zu seen=%zu rss_before_kb=%ld rss_after_kb=%ld peak_before_kb=%ld "
        "peak_after_kb=%ld ms=%.3f\n",
        read.follows.size(), seen, rssBefore, StatusKilobytes("VmRSS"), peakBefore,
        StatusKilobytes("VmHWM"), std::chrono::duration<double, std::milli>(end - start).count());
    return read.failed || !read.setAside.empty() ? 1 : 0;
}
