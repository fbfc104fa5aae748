// SPDX-License-Identifier: MIT
#include "follow/follow_list.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <random>
#include <unordered_set>

#include "download/downloader_child.h"
#include "follow/follow_rules.h"
#include "platform/http.h"
#include "search/links.h"

// Keeps the user's follows, checks them for new videos in timed rounds and hands what is found to
// the downloader. Add, Import and Start queue first looks, CheckAll queues a round, and Pump turns
// both queues into checks as slots and hosts come free. Each check runs on copies through Launch
// and reports to Ended, which updates the follow and its host's back-off, fetches, then calls Pump
// and EndRoundIfDone again so that the work drives itself on. Load has to come before Start,
// because it decides whether this process keeps the file or just reads it. Edits go through
// Changed, which delays the write that Flush makes.
Q_LOGGING_CATEGORY(lcFollow, "korvana.follow")

namespace {

/// Checks of different hosts run side by side, but not without bound.
constexpr std::size_t kMostChecksAtOnce = 4;
/// A start soon after the last round does not ask every service again.
constexpr std::int64_t kRecentlyChecked = 3600;
/// What a round writes is gathered a while: 500 follows are not written 500 times.
constexpr int kWriteDelayMs = 2000;
// The most videos that the first look after Add may fetch at once; Add clamps the asked count to
// this range.
constexpr int kMostLatest = 50;

std::int64_t Now()
{
    return static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch());
}

}  // namespace

namespace {

/// YouTube answers under many names and as one source: one host for the rules.
bool IsYouTubeHost(const std::string& host)
{
    // The leading dot in the suffix tests matters: "music.youtube.com" matches, while
    // "notyoutube.com" does not.
    return host == "youtube.com" || host.ends_with(".youtube.com") || host == "youtu.be" ||
           host == "youtube-nocookie.com" || host.ends_with(".youtube-nocookie.com");
}

}  // namespace

// Gives the key under which checks are serialised and back-off is kept in m_hosts. Pump, Launch
// and Ended each work it out from the follow, so it must depend only on fields that stay fixed
// while a check runs; Change leaves source and words alone for that to hold. When no host can be
// read, the source itself is the key, so the result is empty only for an empty source.
std::string CheckHost(const Follow& follow)
{
    constexpr std::string_view kPeerTube = "peertube:";
    if (follow.source.starts_with(kPeerTube)) {
        const std::string host = platform::HostOf(follow.source.substr(kPeerTube.size()));
        return host.empty() ? follow.source : host;
    }
    if (follow.source == "links") {
        // Only the first address of the words decides the host, even when the words hold several.
        const LinksRead links = LinksIn(follow.words);
        if (!links.addresses.empty()) {
            // A remote handle is asked at its own host, not the one in the address.
            const Link link = LinkOf(links.addresses.front());
            std::string host =
                platform::HostOf(link.host.empty() ? links.addresses.front() : link.host);
            // This is the same key that a follow whose source is "youtube" gets from the last
            // return, so channel links and searches there share one slot and one back-off.
            if (IsYouTubeHost(host)) {
                return "youtube";
            }
            if (!host.empty()) {
                return host;
            }
        }
    }
    return follow.source;
}

// Tells whether a failure speaks against the whole host rather than one follow. A 503, a 429 or
// any service answer with a retry time holds the host back; a plain 404 does not, so the other
// follows on that host are still checked. Failures not listed, such as NotAResult for an unknown
// source, fall to the default and hold nothing.
bool HoldsHost(const SearchError& error)
{
    switch (error.failure) {
        case SearchFailure::HostNotFound:
        case SearchFailure::Refused:
        case SearchFailure::TimedOut:
        case SearchFailure::Broken:
            return true;
        case SearchFailure::HttpStatus:
        case SearchFailure::ServiceError:
            return error.httpStatus == 429 || error.httpStatus >= 500 || error.retryAfter > 0;
        default:
            return false;
    }
}

// The wait doubles from 15 minutes with each failure in a row: the first gives 900 s, the third
// 900 << 2 = 3600 s, the seventh 57600 s, and the eighth 115200 s, which is cut to a day of 86400
// s. The service's own retryAfter, also cut to a day, wins when it is longer. With no failures and
// no retryAfter the result is 0.
std::int64_t BackOffSeconds(int failures, long retryAfter)
{
    constexpr std::int64_t kFirst = std::int64_t{15} * 60;
    constexpr std::int64_t kLongest = std::int64_t{24} * 3600;
    std::int64_t wait = 0;
    if (failures > 0) {
        // The shift is capped at 7, which already passes the longest wait; without the cap a long
        // row of failures would shift beyond the width of the integer.
        wait = kFirst << std::min(failures - 1, 7);
    }
    wait = std::min(wait, kLongest);
    return std::max<std::int64_t>(wait, std::min<std::int64_t>(retryAfter, kLongest));
}

// This is what makes two follows duplicates: name, folder, format and title filter do not count,
// so the same search cannot be followed twice just to reach two folders.
bool AsksTheSame(const Follow& follow, const std::string& source, const std::string& words,
                 const SearchFilters& filters)
{
    return follow.source == source && follow.words == words && follow.filters == filters;
}

DownloadAsked AskedOf(const Follow& follow, const DownloadAsked& base)
{
    DownloadAsked asked = base;
    asked.folder = follow.folder;
    // An empty folder stays empty, since adding the slash would turn it into the root directory. A
    // folder "/v/a" becomes "/v/a/", and one that already ends in a slash is left alone.
    if (!asked.folder.empty() && asked.folder.back() != '/') {
        asked.folder += '/';
    }
    asked.format = FormatNamed(follow.format).value_or(DownloadFormat::Mp4);
    asked.source = follow.source;
    asked.extractor.clear();
    return asked;
}

// A record without a source of its own takes the follow's, so that the key Fetch builds from
// source and id is complete.
std::vector<VideoRef> RefsOf(const Follow& follow, const std::vector<VideoRecord>& videos)
{
    std::vector<VideoRef> refs;
    refs.reserve(videos.size());
    for (const VideoRecord& video : videos) {
        refs.push_back({video.source.empty() ? follow.source : video.source, video.id, video.url,
                        video.title});
    }
    return refs;
}

FollowList::FollowList(std::string path, BackendMaker make, QObject* parent)
    : QObject(parent),
      m_path(std::move(path)),
      m_make(std::move(make)),
      m_writeTimer(new QTimer(this)),
      m_roundTimer(new QTimer(this))
{
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(kWriteDelayMs);
    connect(m_writeTimer, &QTimer::timeout, this, [this] { Flush(); });
    m_roundTimer->setSingleShot(true);
    connect(m_roundTimer, &QTimer::timeout, this, [this] {
        const std::int64_t now = Now();
        // The second of slack lets a timer that fires slightly early, or a time cut to whole
        // seconds, still count as due. With m_nextRound at 1000, a tick at 999 starts the round
        // and one at 998 waits two seconds more.
        if (now + 1 < m_nextRound) {  // the wall clock went back: wait what is left
            m_roundTimer->start(static_cast<int>((m_nextRound - now) * 1000));
            return;
        }
        // CheckAll refuses while a round is running; planning again here keeps the single-shot
        // timer from staying idle after that.
        if (!CheckAll(now)) {
            PlanNext(now);
        }
    });
}

FollowList::~FollowList()
{
    m_running.clear();  // drops the checks still running: what they find is not waited for
    // Writes what the delay timer still holds back, which would otherwise be lost with the object.
    Flush();
}

// Takes the lock before reading, so that m_keeper is settled first. The result is false when
// another process holds the lock or the read failed; m_writable then stays false and Flush writes
// nothing over the file. The folder is made first because both the lock file and the follows file
// live in it.
bool FollowList::Load(std::int64_t now)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(m_path)).absolutePath());
    m_lock = std::make_unique<QLockFile>(QString::fromStdString(m_path + ".lock"));
    m_lock->setStaleLockTime(0);  // a lock is stale only when its process has gone
    // Only a lock another process holds makes this one a reader; a lock that cannot be made
    // at all (a folder not writable) leaves the writes to fail and say so.
    m_keeper = m_lock->tryLock(0) || m_lock->error() != QLockFile::LockFailedError;
    if (!m_keeper) {
        qCInfo(lcFollow, "another Korvana keeps the follows: they are read, never written");
    }
    FollowsRead read = ReadFollows(m_path, now);
    m_follows = std::move(read.follows);
    m_setAside = std::move(read.setAside);
    m_writable = !read.failed && m_keeper;
    if (!m_setAside.empty()) {
        qCWarning(lcFollow, "follows file could not be read; set aside as %s", m_setAside.c_str());
    }
    return m_writable;
}

// The pointer goes into the m_follows vector, so it must not be kept across an Add, Import or
// Remove, which can move or erase the entries.
const Follow* FollowList::Find(const std::string& id) const
{
    const auto found = std::find_if(m_follows.begin(), m_follows.end(),
                                    [&id](const Follow& follow) { return follow.id == id; });
    return found == m_follows.end() ? nullptr : &*found;
}

Follow* FollowList::Mutable(const std::string& id)
{
    return const_cast<Follow*>(std::as_const(*this).Find(id));
}

const Follow* FollowList::FollowOf(const std::string& source, const std::string& words,
                                   const SearchFilters& filters) const
{
    for (const Follow& follow : m_follows) {
        if (AsksTheSame(follow, source, words, filters)) {
            return &follow;
        }
    }
    return nullptr;
}

// Null when the follow's last check went well or none has failed since the start, as m_errors is
// not written to the file. A cancelled check leaves the earlier error in place.
const SearchError* FollowList::LastError(const std::string& id) const
{
    const auto found = m_errors.find(id);
    return found == m_errors.end() ? nullptr : &found->second;
}

std::size_t FollowList::FreshCount() const
{
    std::size_t count = 0;
    for (const Follow& follow : m_follows) {
        count += follow.fresh.size();
    }
    return count;
}

void FollowList::SetInterval(int hours)
{
    if (std::clamp(hours, 1, 24) == m_hours) {
        return;  // the next round stays where it was planned
    }
    m_hours = std::clamp(hours, 1, 24);
    // A planned round is moved to the new interval, counted from now. While a round runs nothing
    // is planned here, because EndRoundIfDone plans the next one with the new m_hours; before
    // Start has planned anything the value is just stored.
    if (m_nextRound != 0 && !m_round.active) {
        PlanNext(Now());
    }
}

// The order of the refusals decides the answer: a reader gets Elsewhere, and a duplicate gets
// Already even when the list is full. listedIds are the results already shown, stored as seen
// without repeats and in their order, so that they do not come back as new. The follow is stored
// before its first look is queued, because Pump drops a look whose id it cannot find.
FollowList::Added FollowList::Add(Follow follow, const std::vector<std::string>& listedIds,
                                  const Latest& latest, std::int64_t now)
{
    if (!m_keeper) {
        return Added::Elsewhere;
    }
    if (FollowOf(follow.source, follow.words, follow.filters) != nullptr) {
        return Added::Already;
    }
    if (m_follows.size() >= kMostFollows) {
        return Added::TooMany;
    }
    follow.id = FreeFollowId(m_follows);
    follow.seen.clear();
    std::unordered_set<std::string> taken;
    for (const std::string& id : listedIds) {
        if (taken.insert(id).second) {
            follow.seen.push_back(id);
        }
    }
    follow.fresh.clear();
    follow.lastCheck = 0;  // until its first look went well
    follow.lastFullCheck = now;
    follow.problem.clear();
    m_follows.push_back(follow);
    Changed();
    Latest first = latest;
    // A negative count would become a huge size when Ended casts it to std::size_t, so the range
    // is enforced before the look is queued.
    first.count = std::clamp(first.count, 0, kMostLatest);
    m_firstLooks.push_back({follow.id, first});
    Pump();
    return Added::Yes;
}

// Takes what fits and skips the rest, returning how many were added. Each follow joins m_follows
// before the next is examined, so duplicates inside the batch are caught and FreeFollowId sees the
// ids just given out.
std::size_t FollowList::Import(std::vector<Follow> follows, std::int64_t now)
{
    std::size_t taken = 0;
    if (!m_keeper) {
        return 0;
    }
    for (Follow& follow : follows) {
        if (m_follows.size() >= kMostFollows ||
            FollowOf(follow.source, follow.words, follow.filters) != nullptr) {
            continue;
        }
        follow.id = FreeFollowId(m_follows);
        follow.fresh.clear();
        follow.problem.clear();
        follow.lastCheck = 0;  // until its first look went well
        follow.lastFullCheck = now;
        // The id has to be copied into the queue before the next line moves the follow away.
        m_firstLooks.push_back({follow.id, {}});
        m_follows.push_back(std::move(follow));
        ++taken;
    }
    if (taken > 0) {
        Changed();
        Pump();
    }
    return taken;
}

// Clears the id from each queue as well as from the list, so that no later step acts for it;
// erasing its Running entry drops a check under way, whose Ended will then not come. That check
// may have been the last one the round waited for, or have held a slot, hence EndRoundIfDone and
// Pump at the end.
bool FollowList::Remove(const std::string& id)
{
    if (!m_keeper) {
        return false;
    }
    const auto gone = std::remove_if(m_follows.begin(), m_follows.end(),
                                     [&id](const Follow& follow) { return follow.id == id; });
    if (gone == m_follows.end()) {
        return false;
    }
    m_follows.erase(gone, m_follows.end());
    m_errors.erase(id);
    std::erase_if(m_running, [&id](const auto& running) { return running->asked.followId == id; });
    std::erase(m_round.waiting, id);
    std::erase_if(m_firstLooks, [&id](const FirstLook& look) { return look.followId == id; });
    Changed();
    EndRoundIfDone();
    Pump();
    return true;
}

// Copies just the fields a user edits. The seen and fresh lists and the check times stay those of
// the stored follow, so a check that ended while the caller held its copy is not undone.
bool FollowList::Change(const Follow& changed)
{
    if (!m_keeper) {
        return false;
    }
    Follow* follow = Mutable(changed.id);
    if (follow == nullptr) {
        return false;
    }
    follow->name = changed.name;
    follow->titleFilter = changed.titleFilter;
    follow->titleIsPattern = changed.titleIsPattern;
    follow->filters.duration = changed.filters.duration;
    follow->folder = changed.folder;
    follow->format = changed.format;
    Changed();
    return true;
}

// Takes the shown ids off the fresh list. A write and a signal follow only when something was
// really removed, so looking again at the same videos costs nothing.
void FollowList::Looked(const std::string& id, const std::unordered_set<std::string>& shown)
{
    Follow* follow = Mutable(id);
    if (follow == nullptr || !m_keeper) {
        return;
    }
    const std::size_t before = follow->fresh.size();
    std::erase_if(follow->fresh, [&shown](const std::string& fresh) { return shown.count(fresh); });
    if (follow->fresh.size() != before) {
        Changed();
    }
}

void FollowList::Start(int hours, std::int64_t now)
{
    m_hours = std::clamp(hours, 1, 24);
    if (!m_keeper) {
        return;  // the Korvana that keeps them checks them
    }
    std::int64_t latest = 0;
    for (const Follow& follow : m_follows) {
        latest = std::max(latest, follow.lastCheck);
        // A first look still to be made is made now, whatever the others' rounds.
        const bool queued =
            std::any_of(m_firstLooks.begin(), m_firstLooks.end(),
                        [&follow](const FirstLook& look) { return look.followId == follow.id; });
        if (follow.lastCheck == 0 && !queued) {
            m_firstLooks.push_back({follow.id, {}});
        }
    }
    Pump();
    // The newest lastCheck among the follows stands for the last round. If it was an hour ago or
    // more, a round starts now; if 20 minutes ago, the next one is planned from that time, so
    // restarting does not push it back. With nothing checked yet, planning counts from now, as the
    // first looks are already queued.
    if (latest > 0 && now - latest >= kRecentlyChecked) {
        CheckAll(now);
        return;
    }
    PlanNext(latest > 0 ? latest : now);
}

// Starts a round over the follows, leaving out those whose check is already running. The planned
// timer is stopped and m_nextRound cleared, so that the timer and SetInterval do not interfere
// until the round ends. Returns false when a round is active or this process is not the keeper.
bool FollowList::CheckAll(std::int64_t now)
{
    if (m_round.active || !m_keeper) {
        return false;
    }
    m_round = {};
    m_round.active = true;
    m_round.now = now;
    for (const Follow& follow : m_follows) {
        const bool looking = std::any_of(
            m_running.begin(), m_running.end(),
            [&follow](const auto& running) { return running->asked.followId == follow.id; });
        if (!looking) {
            m_round.waiting.push_back(follow.id);
        }
    }
    m_roundTimer->stop();
    m_nextRound = 0;
    Pump();
    // With no follows, or with every host held back, Pump starts nothing and no Ended would come,
    // so the round has to be closed here.
    EndRoundIfDone();
    return true;
}

// Reports the waiting follows as skipped and stops the running checks, first looks outside the
// round included. The round is not closed here: it closes when the last cancelled check reaches
// Ended, which calls EndRoundIfDone.
void FollowList::Cancel()
{
    if (!m_round.active) {
        return;
    }
    for (const std::string& id : m_round.waiting) {
        if (const Follow* follow = Find(id)) {
            CheckLine line{follow->id, follow->name, 0, 0, {}, false};
            line.skipped = true;
            m_round.lines.push_back(std::move(line));
        }
    }
    m_round.waiting.clear();
    for (const auto& running : m_running) {
        running->task.Cancel();  // its result still comes, as a failed check
    }
}

bool FollowList::HostBusy(const std::string& host) const
{
    return std::any_of(m_running.begin(), m_running.end(),
                       [&host](const auto& running) { return running->host == host; });
}

bool FollowList::HostWaits(const std::string& host, std::int64_t now) const
{
    const auto found = m_hosts.find(host);
    return found != m_hosts.end() && found->second.until > now;
}

// Fills the free slots, first looks before the round's follows, with at most four checks in all
// and one for each host. An entry whose host is busy stays queued and is tried again when Ended or
// Remove calls back. One whose host is backing off leaves its queue: in a round it gets a held
// line with the follow's earlier problem.
void FollowList::Pump()
{
    // Gathered first and launched after: a check never ends while these lists are walked.
    std::vector<std::pair<Follow, Asked>> launch;
    std::unordered_set<std::string> hosts;
    // Checks gathered in this pass are not in m_running yet, so both the total and the host test
    // must count launch and hosts too; otherwise two follows of one host could start together.
    const auto free = [this, &hosts, &launch](const std::string& host) {
        return m_running.size() + launch.size() < kMostChecksAtOnce && !HostBusy(host) &&
               hosts.count(host) == 0;
    };
    const std::int64_t now = Now();
    for (auto it = m_firstLooks.begin(); it != m_firstLooks.end();) {
        const Follow* follow = Find(it->followId);
        if (follow == nullptr || HostWaits(CheckHost(*follow), now)) {
            it = m_firstLooks.erase(it);  // a round makes a first look still to be made
            continue;
        }
        const std::string host = CheckHost(*follow);
        if (!free(host)) {
            ++it;
            continue;
        }
        hosts.insert(host);
        launch.emplace_back(*follow, Asked{follow->id, true, false, it->latest});
        it = m_firstLooks.erase(it);
    }
    if (m_round.active) {
        std::vector<std::string>& waiting = m_round.waiting;
        for (auto it = waiting.begin(); it != waiting.end();) {
            const Follow* follow = Find(*it);
            if (follow == nullptr) {
                it = waiting.erase(it);
                continue;
            }
            const std::string host = CheckHost(*follow);
            // A host that refused waits as long as it asked, also within the round.
            if (HostWaits(host, m_round.now)) {
                CheckLine line{follow->id, follow->name, 0, 0, follow->problem, true};
                m_round.lines.push_back(std::move(line));
                it = waiting.erase(it);
                continue;
            }
            if (!free(host)) {
                ++it;
                continue;
            }
            hosts.insert(host);
            // A first look asked on follow and not made yet is made by the round.
            Latest latest;
            const auto look = std::find_if(
                m_firstLooks.begin(), m_firstLooks.end(),
                [follow](const FirstLook& first) { return first.followId == follow->id; });
            if (look != m_firstLooks.end()) {
                latest = look->latest;
                m_firstLooks.erase(look);
            }
            // A follow never checked successfully has lastCheck 0 and is therefore treated as a
            // first look in the round too, so its whole listing is not reported as new.
            launch.emplace_back(*follow, Asked{follow->id, follow->lastCheck == 0, true, latest});
            it = waiting.erase(it);
        }
    }
    for (const auto& [follow, asked] : launch) {
        // Round checks carry the round's start as their time, so the back-off that Ended sets and
        // the wait Pump tests use the same clock throughout the round.
        Launch(follow, asked, asked.inRound ? m_round.now : now);
    }
}

// Starts one check on copies of the follow, backend and settings, because m_follows may change or
// lose the entry while it runs. Backends are made once per source and kept in m_backends. Running
// is put into m_running before the task starts, so that the host already counts as busy, and raw
// finds that entry again when the result comes.
void FollowList::Launch(const Follow& follow, const Asked& asked, std::int64_t now)
{
    auto& backend = m_backends[follow.source];
    if (!backend) {
        backend = m_make(follow.source);
    }
    // The first look lists what is there with nothing seen, so that its latest can be told.
    Follow checked = follow;
    if (asked.first) {
        checked.lastCheck = 0;
        checked.seen.clear();
    }
    auto running = std::make_unique<Running>();
    running->asked = asked;
    running->host = CheckHost(follow);
    Running* raw = running.get();
    m_running.push_back(std::move(running));
    raw->task = beside::Run(
        this,
        [checked, backend = backend, base = m_base, now](const beside::Context& context) {
            if (!backend) {
                // A source this build does not know (a file from another version).
                CheckResult failed;
                failed.error.failure = SearchFailure::NotAResult;
                failed.error.detail = "unknown source " + checked.source;
                return failed;
            }
            return CheckFollow(checked, *backend, base, now, context.CancelFlag());
        },
        [this, raw](CheckResult result) {
            // Copied out because the next line destroys the Running that holds it.
            const Asked done = raw->asked;
            std::erase_if(m_running, [raw](const auto& check) { return check.get() == raw; });
            Ended(done, done.inRound ? m_round.now : Now(), std::move(result));
        });
}

// Takes in one result. The follow is looked up again by id, since it may have been removed or
// moved during the check. Whatever the outcome, even cancelled or with no follow left, Pump and
// EndRoundIfDone run last; without them a freed slot would stay empty and the round might never
// close.
void FollowList::Ended(const Asked& asked, std::int64_t now, CheckResult result)
{
    const bool first = asked.first;
    const Latest& latest = asked.latest;
    Follow* follow = Mutable(asked.followId);
    // A stopped check is no failure: the host is not held back and the follow keeps its state.
    if (result.error.failure == SearchFailure::Cancelled) {
        if (follow != nullptr && m_round.active && asked.inRound) {
            CheckLine line{follow->id, follow->name, 0, 0, {}, false};
            line.skipped = true;
            m_round.lines.push_back(std::move(line));
        }
        follow = nullptr;
    }
    if (follow != nullptr) {
        const std::string host = CheckHost(*follow);
        HostState& state = m_hosts[host];
        CheckLine line{follow->id, follow->name, 0, 0, {}, false};
        if (result.error.Failed()) {
            // Only failures that speak against the host lengthen its wait: a third in a row with
            // no retryAfter sets until to now plus 3600 s. Other failures leave the count as it
            // was, and a success resets it.
            if (HoldsHost(result.error)) {
                ++state.failures;
                state.until = now + BackOffSeconds(state.failures, result.error.retryAfter);
            }
            m_errors[follow->id] = result.error;
            qCInfo(lcFollow, "check of follow %s failed: %s", follow->id.c_str(),
                   DescribeSearchError(result.error).c_str());
        } else {
            state = {};
            m_errors.erase(follow->id);
        }
        if (first) {
            // What is there on follow is not new; the latest of it may be fetched at once.
            std::vector<VideoRecord> newest = result.fresh;
            // A longer uploadTime sorts first and equal lengths compare as text, so "1000" comes
            // before "999", which plain text order would reverse. Entries without a time go last,
            // and the stable sort keeps the service's order among equals.
            std::stable_sort(newest.begin(), newest.end(),
                             [](const VideoRecord& a, const VideoRecord& b) {
                                 return a.uploadTime.size() != b.uploadTime.size()
                                            ? a.uploadTime.size() > b.uploadTime.size()
                                            : a.uploadTime > b.uploadTime;
                             });
            newest.resize(std::min(newest.size(), static_cast<std::size_t>(latest.count)));
            result.fresh.clear();
            // Launch cleared seen for a first look, so the check can report ids that Add already
            // stored; they are removed here to keep seen free of repeats. The views point into
            // follow->seen and must not be used after AfterCheck takes the follow.
            std::unordered_set<std::string_view> listed;
            for (const std::string_view id : follow->seen) {
                listed.insert(id);
            }
            std::erase_if(result.newlySeen,
                          [&listed](const std::string& id) { return listed.count(id) != 0; });
            *follow = AfterCheck(std::move(*follow), result, now);
            line.problem = follow->problem;
            if (!newest.empty()) {
                // The folder and format chosen for the latest videos apply to this one fetch, so
                // they go on a copy and the stored follow keeps its own.
                Follow into = *follow;
                into.folder = latest.folder;
                into.format = latest.format;
                Fetch(into, newest, nullptr);
            }
            if (m_round.active && asked.inRound) {
                m_round.lines.push_back(std::move(line));
            }
        } else {
            *follow = AfterCheck(std::move(*follow), result, now);
            line.fresh = result.fresh.size();
            line.problem = follow->problem;
            if (!result.fresh.empty()) {
                Fetch(*follow, result.fresh, &line);
            }
            if (m_round.active && asked.inRound) {
                m_round.lines.push_back(std::move(line));
            }
        }
        Changed();
    }
    Pump();
    EndRoundIfDone();
}

// Hands videos to the downloader when the follow has a folder and there is a runner; otherwise
// they are just listed as fresh. line may be null, as for a first look, and then gets neither the
// count nor the problem.
void FollowList::Fetch(const Follow& follow, const std::vector<VideoRecord>& videos,
                       CheckLine* line)
{
    const Fetching fetching = m_fetching ? m_fetching() : Fetching{};
    if (follow.folder.empty() || fetching.runner == nullptr) {
        return;
    }
    std::vector<VideoRef> refs = RefsOf(follow, videos);
    // m_handed remembers source and id of what was handed over in this process, so a video found
    // by two follows, or twice in one list, is asked for once. Inserting and testing happen in the
    // same step.
    std::erase_if(refs, [this](const VideoRef& ref) {
        return !m_handed.insert(ref.source + ' ' + ref.id).second;
    });
    if (refs.empty()) {
        return;
    }
    DownloadDoor door(*fetching.runner);
    DoorVerdict verdict = door.Ask(refs, AskedOf(follow, fetching.base));
    if (verdict.folderError != 0) {
        qCWarning(lcFollow, "follow %s cannot download into %s: errno %d", follow.id.c_str(),
                  follow.folder.c_str(), verdict.folderError);
        if (line != nullptr) {
            line->problem = "cannot write to " + follow.folder;
        }
        // Nothing was downloaded, so the keys are taken back; left in m_handed, these videos would
        // be passed over by later fetches even once the folder can be written.
        for (const VideoRef& ref : refs) {
            m_handed.erase(ref.source + ' ' + ref.id);
        }
        return;
    }
    // Never one the archive has: a follow does not ask whether to download again.
    const std::size_t let = door.Let(std::move(verdict), false);
    if (line != nullptr) {
        line->fetched = let;
    }
}

// Closes the round when nothing waits and no round check runs; first looks outside the round do
// not hold it open. It can be called at any time and does nothing until then.
void FollowList::EndRoundIfDone()
{
    if (!m_round.active || !m_round.waiting.empty()) {
        return;
    }
    const bool checking = std::any_of(m_running.begin(), m_running.end(),
                                      [](const auto& check) { return check->asked.inRound; });
    if (checking) {
        return;
    }
    m_round.active = false;
    // The lines are moved out and m_round reset before the signal, so a slot may start a new
    // round. PlanNext also comes before the signal, since planning afterwards would restart the
    // timer that such a round had stopped.
    const std::vector<CheckLine> lines = std::move(m_round.lines);
    const std::int64_t began = m_round.now;
    m_round = {};
    Flush();
    // The interval counts from the start of the round, so a slow round does not shift the next one
    // later.
    PlanNext(began);
    Q_EMIT roundEnded(lines);
}

void FollowList::PlanNext(std::int64_t from)
{
    thread_local std::mt19937 random{std::random_device{}()};
    const double jitter = std::uniform_real_distribution<double>(0, 1)(random);
    m_nextRound = NextCheckAt(from, m_hours, jitter);
    // A round is at most a day and a tenth away: well within what a timer holds.
    const std::int64_t wait =
        std::clamp<std::int64_t>(m_nextRound - Now(), 1, std::int64_t{27} * 3600);
    m_roundTimer->start(static_cast<int>(wait * 1000));
}

void FollowList::Changed()
{
    m_dirty = true;
    // Starting a running timer begins its delay anew, so the write comes two seconds after the
    // last of a row of changes; a round's end writes without waiting for it.
    m_writeTimer->start();
    Q_EMIT changed();
}

// Returns whether the file can be taken as up to date: true with nothing to write, false for a
// reader or after a failed write. A failure leaves m_dirty set, so the next change, round end or
// the destructor tries again.
bool FollowList::Flush()
{
    m_writeTimer->stop();
    if (!m_dirty || !m_writable) {
        return m_writable;
    }
    int error = 0;
    if (!WriteFollows(m_path, m_follows, error)) {
        qCWarning(lcFollow, "follows not written to %s: errno %d", m_path.c_str(), error);
        Q_EMIT writeFailed(error);
        return false;
    }
    m_dirty = false;
    return true;
}
