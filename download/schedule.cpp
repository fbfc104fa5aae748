// SPDX-License-Identifier: MIT
#include "download/schedule.h"

#include <QUrl>
#include <cctype>

#include <algorithm>

#include "download/download_list.h"

ScheduleStep PlanStarts(ScheduleInput input)
{
    ScheduleStep step;
    step.ahead = input.warm ? std::min(input.parallel, 2) : 0;
    std::vector<DownloaderSeat>& seats = input.seats;
    const auto starting = [&seats] {
        return static_cast<int>(
            std::count_if(seats.begin(), seats.end(), [](const auto& s) { return !s.ready; }));
    };
    // Once a row waits for a downloader, the rows behind it that need none still start.
    bool seatsGone = false;
    for (const std::uint64_t row : input.startable) {
        if (input.running >= input.parallel) {
            break;
        }
        if (std::binary_search(input.ownFetch.begin(), input.ownFetch.end(), row)) {
            step.start.push_back(row);
            ++input.running;
            ++input.fetchedHere;
            --input.queued;
            continue;
        }
        if (seatsGone) {
            continue;
        }
        auto free = std::find_if(seats.begin(), seats.end(),
                                 [](const DownloaderSeat& s) { return s.ready && !s.busy; });
        const bool anyReady =
            std::any_of(seats.begin(), seats.end(), [](const auto& s) { return s.ready; });
        if (free == seats.end() && !anyReady) {
            // Nothing has started up yet (Korvana has just started): the row waits in the pipe
            // of one starting, so that it begins the moment that one can.
            free = std::find_if(seats.begin(), seats.end(),
                                [](const DownloaderSeat& s) { return !s.busy; });
            if (free == seats.end()) {
                if (starting() >= input.cores) {
                    seatsGone = true;
                    continue;
                }
                seats.push_back({false, false});
                free = seats.end() - 1;
            }
        }
        if (free == seats.end()) {
            // Every downloader that has started up is busy; one more starts once another may
            // (a start ends, and the list is looked at again).
            seatsGone = true;
            if (starting() >= input.cores) {
                continue;
            }
            const bool fewer =
                static_cast<int>(seats.size()) < input.running - input.fetchedHere + input.queued;
            if (fewer && WorthStarting(input.queued, static_cast<int>(seats.size()), input.cores,
                                       input.secondsPerVideo, input.startSeconds)) {
                // The row itself waits for whichever is free first: a download about to end
                // frees one sooner than a new one starts up.
                step.spare = true;
            } else {
                step.later = true;
            }
            continue;
        }
        free->busy = true;
        step.start.push_back(row);
        ++input.running;
        --input.queued;
    }
    return step;
}

std::string SiteOf(const std::string& extractor, const std::string& url)
{
    std::string key;
    for (const char c : extractor) {
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // YouTube's pages and its file servers are one site, whatever the host ("youtube",
    // "youtube:tab"); any other is its host, so that one PeerTube instance's limit holds back
    // none of the others.
    if (key.rfind("youtube", 0) == 0) {
        return "youtube";
    }
    const std::string host = QUrl(QString::fromStdString(url)).host().toLower().toStdString();
    return host.empty() ? key : host;
}

long long ParkSeconds(const std::string& site, int times)
{
    constexpr long long kHour = 3600;
    if (site == "youtube") {
        return kHour;
    }
    const int doublings = std::clamp(times - 1, 0, 5);
    return std::min(60LL << doublings, kHour / 2);
}

double PaceSeconds(const std::string& site, int queued, double draw)
{
    // A few videos in a row are what a person watches; more are a batch, and paced.
    constexpr int kFew = 3;
    if (site != "youtube" || queued <= kFew) {
        return 0;
    }
    return 10.0 + 10.0 * std::clamp(draw, 0.0, 1.0);
}

double RequestPauseSeconds(const std::string& site, int queued)
{
    return PaceSeconds(site, queued, 0) > 0 ? 0.75 : 0;
}
