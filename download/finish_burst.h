// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>
#include <vector>

/// Downloads that end close together are told to the desktop as one notification: a batch of
/// 26 short videos raises one, not 26 stacked down the screen. One that ends apart from the
/// others is told alone, naming its video.
///
/// An end joins the burst when it comes within kBurstQuietMs of the one before; a burst is
/// told once that long has passed without another end, at the latest kBurstLongestMs after its
/// first, and at once when nothing more runs or waits.
inline constexpr long long kBurstQuietMs = 3000;
inline constexpr long long kBurstLongestMs = 30000;

/// One download's end, as the desktop hears of it.
struct FinishedRow {
    std::string title;
    bool saved = false;
    std::string savedPath;  ///< where the video went, when saved
    std::string reason;     ///< why it failed, in plain words, when not
};

/// How long to wait before the ends gathered are told, in milliseconds (0: now). first and last
/// are when the burst's first and latest end came, now is the time, all on one steady clock;
/// more says whether rows still run or wait.
long long BurstWaitMs(long long firstMs, long long lastMs, long long nowMs, bool more);

/// The words of the notifications, in the user's language.
struct BurstWords {
    QString saved;       ///< "Downloaded"
    QString failed;      ///< "Download failed"
    QString manySaved;   ///< "%1 videos downloaded"
    QString manyFailed;  ///< "%1 downloads failed"
    QString alsoFailed;  ///< "%1 failed", the body beside manySaved
};

/// What one notification says and offers: with a file, Open and Show in folder; with a folder
/// only, Show in folder; with neither, nothing.
struct BurstNotice {
    QString summary;
    QString body;
    std::string file;
    std::string folder;
};

/// The notification for the ends of one burst (at least one): a lone end names its video; a
/// burst counts the videos saved (with their folder, the last one's) and those that failed.
BurstNotice NoticeOf(const std::vector<FinishedRow>& ends, const BurstWords& words);
