// SPDX-License-Identifier: MIT
#include "download/finish_burst.h"

#include <algorithm>

#include "platform/files.h"

// Turns a burst of ended downloads into one desktop notification: BurstWaitMs decides how long its
// telling still waits, and NoticeOf words it once the wait is over. Both work from their arguments
// alone and keep no state, so the caller holds the burst, its times and the clock.
long long BurstWaitMs(long long firstMs, long long lastMs, long long nowMs, bool more)
{
    if (!more) {
        return 0;
    }
    // Ends at 0 and 29000 are due at min(32000, 30000) = 30000, so at 29500 the wait is 500.
    const long long due = std::min(lastMs + kBurstQuietMs, firstMs + kBurstLongestMs);
    return std::max(0LL, due - nowMs);
}

BurstNotice NoticeOf(const std::vector<FinishedRow>& ends, const BurstWords& words)
{
    BurstNotice notice;
    if (ends.empty()) {
        return notice;
    }
    if (ends.size() == 1) {
        const FinishedRow& end = ends.front();
        if (end.saved) {
            notice.summary = words.saved;
            notice.body = QString::fromStdString(end.title);
            notice.file = end.savedPath;
            notice.folder = platform::FolderPart(end.savedPath);
        } else {
            notice.summary = words.failed;
            notice.body = QString::fromStdString(end.title + ": " + end.reason);
        }
        return notice;
    }
    long long saved = 0;
    long long failed = 0;
    for (const FinishedRow& end : ends) {
        if (end.saved) {
            ++saved;
            notice.folder = platform::FolderPart(end.savedPath);
        } else {
            ++failed;
        }
    }
    if (saved == 0) {
        notice.summary = words.manyFailed.arg(failed);
        return notice;
    }
    notice.summary = words.manySaved.arg(saved);
    // With failures their count takes the body, and the folder stays in notice.folder alone.
    notice.body = failed > 0 ? words.alsoFailed.arg(failed) : QString::fromStdString(notice.folder);
    return notice;
}
