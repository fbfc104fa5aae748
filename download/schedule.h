// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One downloader as the list's scheduling sees it.
struct DownloaderSeat {
    bool ready = false;  ///< it has started up and takes a request at once
    bool busy = false;   ///< it works on a row
};

/// What the scheduling of the download list looks at.
struct ScheduleInput {
    int parallel = 3;
    /// Rows downloading now, and of those the ones Korvana fetches itself (no downloader).
    int running = 0;
    int fetchedHere = 0;
    /// The queued rows, in the list's order, that may start now (nothing still writes their
    /// files); queued counts every queued row.
    std::vector<std::uint64_t> startable;
    /// Of those, the rows that start without a downloader (Korvana asks their site itself),
    /// sorted.
    std::vector<std::uint64_t> ownFetch;
    int queued = 0;
    std::vector<DownloaderSeat> seats;
    /// How many downloaders may start up at once (a core each).
    int cores = 1;
    /// How long a video takes a downloader, and starting one takes, in seconds.
    double secondsPerVideo = 0;
    double startSeconds = 0;
    /// Downloaders are kept started ahead of the rows that will need them.
    bool warm = false;
};

/// What to do now.
struct ScheduleStep {
    std::vector<std::uint64_t> start;  ///< rows to start, in this order
    bool spare = false;                ///< start one more downloader, with no row yet
    bool later = false;  ///< look again in a while: the downloads running may prove slow
    /// How many downloaders to keep started, busy or not, ahead of the rows.
    int ahead = 0;
};

/// Which rows start, and whether another downloader pays for its start: up to `parallel` run;
/// a row Korvana fetches on its own starts without a downloader; any other takes a downloader that
/// has started up, or, before any has, waits in the pipe of one starting (a new one while fewer
/// than `cores` start); once some have started up and all are busy, one more starts only while the
/// rows waiting would take the downloaders there longer than starting one takes, and never more
/// downloaders than rows that run in one or wait. Kept warm, two are started ahead (one where only
/// one runs at once): a batch's first two rows then start at once, and most batches have more than
/// one.
ScheduleStep PlanStarts(ScheduleInput input);

/// The site a row's download asks, as pacing and rate limits count it: "youtube" for YouTube's
/// extractors, else the page's host.
std::string SiteOf(const std::string& extractor, const std::string& url);
/// How long, in seconds, a site that refused for asking too often is left alone, the times-th
/// time in a row: YouTube an hour ("for up to an hour"), others a minute, doubling to half an
/// hour.
long long ParkSeconds(const std::string& site, int times);
/// The least time, in seconds, between the starts of two videos of a site with queued more
/// waiting: for YouTube, as yt-dlp's sleep preset paces a batch, 10 to 20 seconds (by draw, in
/// [0, 1)) once more than a few wait; else none.
double PaceSeconds(const std::string& site, int queued, double draw);
/// The pause, in seconds, before each page the downloader asks of the site for a video, with
/// queued more waiting: yt-dlp's sleep preset's 0.75 for a YouTube batch; else none.
double RequestPauseSeconds(const std::string& site, int queued);
