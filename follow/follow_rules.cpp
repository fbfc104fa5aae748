// SPDX-License-Identifier: MIT
#include "follow/follow_rules.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>

// Decides when a follow is checked, how far back its source is asked, when paging stops and which
// titles pass. The functions keep no state: times come in as seconds, a last check of 0 or less
// meaning none was made. Only run lives across calls; the caller starts it at 0 for a check and
// hands it on from page to page.
PageVerdict JudgePage(const std::vector<std::string>& ids,
                      const std::unordered_set<std::string>& seen, std::size_t& run)
{
    PageVerdict verdict;
    if (ids.empty()) {
        verdict.stop = true;
        return verdict;
    }
    for (const std::string& id : ids) {
        if (seen.count(id) != 0) {
            // Seven seen at the end of one page and five at the start of the next make 12 and stop
            // the check. The loop still finishes the page, so unseen ids further down are not
            // lost.
            if (++run >= kSeenInARow) {
                verdict.stop = true;
            }
        } else {
            run = 0;
            if (std::find(verdict.fresh.begin(), verdict.fresh.end(), id) == verdict.fresh.end()) {
                verdict.fresh.push_back(id);
            }
        }
    }
    return verdict;
}

PublishedFilter WindowSince(std::int64_t lastCheck, std::int64_t now)
{
    // A clock set back also gives no usable span, so no window is set.
    if (lastCheck <= 0 || now < lastCheck) {
        return PublishedFilter::Any;
    }
    // A window a little wider than the time passed: a video published just before the last
    // check but listed only after it is still in.
    const std::int64_t since = now - lastCheck + 3600;
    constexpr std::int64_t kDay = std::int64_t{24} * 3600;
    // Six hours count as seven and fit a day; 23.5 hours count as 24.5 and need the week.
    if (since <= kDay) {
        return PublishedFilter::Today;
    }
    if (since <= 7 * kDay) {
        return PublishedFilter::ThisWeek;
    }
    if (since <= 31 * kDay) {
        return PublishedFilter::ThisMonth;
    }
    if (since <= 366 * kDay) {
        return PublishedFilter::ThisYear;
    }
    return PublishedFilter::Any;
}

bool FullCheckDue(std::int64_t lastFullCheck, std::int64_t now)
{
    return lastFullCheck <= 0 || now - lastFullCheck >= kFullCheckSeconds;
}

std::int64_t NextCheckAt(std::int64_t lastCheck, int hours, double jitter)
{
    if (lastCheck <= 0) {
        return 0;
    }
    const std::int64_t interval = std::int64_t{std::clamp(hours, 1, 24)} * 3600;
    // Jitter 0, 0.5 and 1 become -0.1, 0 and +0.1: at 6 hours, up to 2160 seconds either way.
    const double shift = (std::clamp(jitter, 0.0, 1.0) * 2.0 - 1.0) * 0.1;
    return lastCheck + interval + static_cast<std::int64_t>(static_cast<double>(interval) * shift);
}

bool TitlePasses(const std::string& title, const std::string& filter, bool regularExpression)
{
    if (filter.empty()) {
        return true;
    }
    const QString text = QString::fromStdString(title);
    if (regularExpression) {
        const QRegularExpression pattern(QString::fromStdString(filter),
                                         QRegularExpression::CaseInsensitiveOption);
        return pattern.isValid() && pattern.match(text).hasMatch();
    }
    const QStringList words =
        QString::fromStdString(filter).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Words match inside longer ones and in any order; a filter of spaces alone has no words and
    // passes every title.
    return std::all_of(words.begin(), words.end(), [&text](const QString& word) {
        return text.contains(word, Qt::CaseInsensitive);
    });
}

bool IsValidPattern(const std::string& pattern)
{
    return QRegularExpression(QString::fromStdString(pattern)).isValid();
}
