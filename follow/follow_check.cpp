// SPDX-License-Identifier: MIT
#include "follow/follow_check.h"

#include <unordered_set>

#include "follow/follow_rules.h"

namespace {

/// The narrower of two date windows (Any is the widest).
PublishedFilter Narrower(PublishedFilter a, PublishedFilter b)
{
    // Any is handled before the numbers are compared, so its own place in the enum does not matter
    // here.
    if (a == PublishedFilter::Any) {
        return b;
    }
    if (b == PublishedFilter::Any) {
        return a;
    }
    // Relies on the other windows being declared from the narrowest to the widest: reordering the
    // enum would silently turn this choice round.
    return static_cast<int>(a) < static_cast<int>(b) ? a : b;
}

}  // namespace

SearchRequest CheckRequest(const Follow& follow, const SearchAbilities& abilities, bool full,
                           std::int64_t now)
{
    SearchRequest request;
    request.words = follow.words;
    request.filters = follow.filters;
    request.now = now;
    request.links = follow.source == "links";
    if (abilities.CanOrder(SearchOrder::Newest)) {
        request.filters.order = SearchOrder::Newest;
    }
    // Only an ordinary check is narrowed by date. A full check must reach old videos as well, and
    // a listed link is not a search the window could be put on.
    if (!full && !request.links && abilities.published) {
        request.filters.published =
            Narrower(follow.filters.published, WindowSince(follow.lastCheck, now));
    }
    return request;
}

CheckResult CheckFollow(const Follow& follow, const SearchBackend& backend,
                        const SearchRequest& base, std::int64_t now,
                        const std::atomic<bool>& cancel)
{
    CheckResult result;
    result.full = FullCheckDue(follow.lastFullCheck, now);
    SearchRequest request = CheckRequest(follow, backend.Abilities(), result.full, now);
    // These two are all that is taken from base; words, filters and the clock come from the follow
    // and the caller.
    request.scratchFolder = base.scratchFolder;
    request.payload = base.payload;
    // Own copies of the ids, so that each record's id can be looked up without walking the
    // follow's list again.
    std::unordered_set<std::string> seen;
    seen.reserve(follow.seen.size());
    for (const std::string_view id : follow.seen) {
        seen.emplace(id);
    }
    // Ids met during this check, kept apart from seen. A source whose list shifts between two
    // requests can show a video on both pages; it is counted once.
    std::unordered_set<std::string> taken;
    // Declared outside the loop so that a row of seen videos can go on from one page to the next.
    std::size_t run = 0;
    const int most = result.full ? kMostFullCheckPages : kMostCheckPages;
    for (;;) {
        const SearchOutcome outcome = backend.Search(request, cancel);
        ++result.pages;
        // What earlier pages gave stays in the result, but AfterCheck reads none of it once the
        // error is set.
        if (outcome.error.Failed()) {
            result.error = outcome.error;
            return result;
        }
        std::vector<std::string> ids;
        for (const VideoRecord& record : outcome.records) {
            ids.push_back(record.id);
        }
        const PageVerdict verdict = JudgePage(ids, seen, run);
        for (const VideoRecord& record : outcome.records) {
            if (seen.count(record.id) != 0 || !taken.insert(record.id).second) {
                continue;
            }
            result.newlySeen.push_back(record.id);
            // The follow's own length and date filters narrow what counts as new, whatever the
            // source did of them; the check's window since the last check does not.
            SearchFilters own = follow.filters;
            own.order = SearchOrder::Relevance;
            if (TitlePasses(record.title, follow.titleFilter, follow.titleIsPattern) &&
                PassesOnClient(ViewOf(record), own, SearchAbilities{}, now)) {
                result.fresh.push_back(record);
            }
        }
        // An empty page counts as the last one even when the source says there is more.
        const bool last = !outcome.more || outcome.records.empty();
        if (last || result.pages >= most || (verdict.stop && !result.full)) {
            // A full check that stopped at its bound is no full check.
            result.full = result.full && last;
            return result;
        }
        // Entries the source listed but gave no record for take up places too: after 20 records
        // and 5 gone, start moves by 25, or the next page would repeat some.
        request.start += outcome.records.size() + outcome.gone;
        request.page += 1;
    }
}

Follow AfterCheck(Follow follow, const CheckResult& result, std::int64_t now)
{
    // lastCheck is left alone, so the next check's window still reaches back over the time this
    // one missed.
    if (result.error.Failed()) {
        follow.problem = DescribeSearchError(result.error);
        return follow;
    }
    follow.problem.clear();
    follow.lastCheck = now;
    if (result.full) {
        follow.lastFullCheck = now;
    }
    for (const std::string& id : result.newlySeen) {
        follow.seen.push_back(id);
    }
    // The new ids are added before the cut, so the bound holds for old and new together.
    if (follow.seen.size() > kMostSeenPerFollow) {
        follow.seen.DropOldest(follow.seen.size() - kMostSeenPerFollow);
    }
    for (const VideoRecord& record : result.fresh) {
        follow.fresh.push_back(record.id);
    }
    // The list grows at its end, so the excess goes from its front: with three too many, the first
    // three ids are dropped.
    if (follow.fresh.size() > kMostSeenPerFollow) {
        follow.fresh.erase(follow.fresh.begin(),
                           follow.fresh.begin() + static_cast<std::ptrdiff_t>(follow.fresh.size() -
                                                                              kMostSeenPerFollow));
    }
    return follow;
}
