// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "download/download_door.h"
#include "follow/follow_check.h"
#include "follow/follow_store.h"
#include "platform/beside.h"

class QLockFile;
class QTimer;

/// Whom a check of the follow asks, as the rule "never two checks of one host at once" and
/// the back-off count it: a PeerTube instance's or a link's host, else the source's name.
std::string CheckHost(const Follow& follow);

/// Whether a failed check holds its host back: the host could not be reached, or asked to
/// wait (429, a 5xx, Retry-After). A page that is gone or a source's own refusal fails that
/// follow alone.
bool HoldsHost(const SearchError& error);

/// How long a host waits after failures checks in a row: a quarter of an hour doubling up to
/// a day, or the Retry-After the host asked for when that is longer.
std::int64_t BackOffSeconds(int failures, long retryAfter);

/// Whether a follow asks what this search asks: the same source and words (and filters).
bool AsksTheSame(const Follow& follow, const std::string& source, const std::string& words,
                 const SearchFilters& filters);

/// What a follow's new videos are downloaded as, when it fetches them itself.
DownloadAsked AskedOf(const Follow& follow, const DownloadAsked& base);
/// The new videos of a follow as the door takes them, each from its own source.
std::vector<VideoRef> RefsOf(const Follow& follow, const std::vector<VideoRecord>& videos);

/// What one follow's check came to, for the line `--check-follows` prints and the popup.
struct CheckLine {
    std::string followId;
    std::string name;
    std::size_t fresh = 0;    ///< new videos found
    std::size_t fetched = 0;  ///< of them, those handed to the download list
    std::string problem;      ///< why it failed; empty when it went well
    bool skipped = false;     ///< its host waits after failures, or the check was stopped
};

/// The follows of this user, their file and their checks: at start and every few hours, one
/// check a host at a time, a host that failed left alone a while. It owns follows.json (loaded
/// once, written when a check or the user changed something) and hands the new videos of a
/// follow that fetches them to the download door.
class FollowList final : public QObject {
    Q_OBJECT
public:
    /// Makes the back-end a follow's source needs; nullptr for one that cannot be made.
    using BackendMaker =
        std::function<std::shared_ptr<const SearchBackend>(const std::string& source)>;
    /// What a download by a follow is asked as (login, resolution), and the runner it goes to;
    /// a runner of nullptr downloads nothing (window mode). Asked for when videos are to go.
    struct Fetching {
        DownloadAsked base;
        DownloadRunner* runner = nullptr;
    };
    /// The latest videos fetched at once on follow: how many, into which folder, as what.
    struct Latest {
        int count = 0;
        std::string folder;
        std::string format;
    };

    FollowList(std::string path, BackendMaker make, QObject* parent = nullptr);
    ~FollowList() override;

    /// Reads the file; a damaged one is set aside (SetAside tells where). False when it could
    /// not be read nor set aside: then nothing is ever written over it. One Korvana at a time
    /// keeps the follows (a lock beside the file): another one reads them and leaves them
    /// alone, checking and changing nothing.
    bool Load(std::int64_t now);
    /// Whether this one keeps the follows (it holds their lock).
    bool Keeper() const { return m_keeper; }
    const std::string& SetAside() const { return m_setAside; }
    const std::vector<Follow>& Follows() const { return m_follows; }
    const Follow* Find(const std::string& id) const;
    /// The follow that asks what the search asks, if one does.
    const Follow* FollowOf(const std::string& source, const std::string& words,
                           const SearchFilters& filters) const;
    /// Why the follow's last check in this run failed, if it did.
    const SearchError* LastError(const std::string& id) const;
    /// New videos of all follows not looked at yet.
    std::size_t FreshCount() const;

    /// The scratch folder and the payload check the back-ends need.
    void SetSearchBase(SearchRequest base) { m_base = std::move(base); }
    void SetFetching(std::function<Fetching()> fetching) { m_fetching = std::move(fetching); }
    /// Hours between two rounds of checks (1 to 24); the next round moves accordingly.
    void SetInterval(int hours);

    enum class Added { Yes, TooMany, Already, Elsewhere };
    /// Follows what follow asks: the videos listed now count as seen, and a first look lists
    /// what else is there without counting it new; of what it lists, the latest (up to 50)
    /// are fetched at once. Until that look went well the follow is never checked (its last
    /// check stays 0), and the next round makes it again: no video is new for want of it.
    Added Add(Follow follow, const std::vector<std::string>& listedIds, const Latest& latest,
              std::int64_t now);
    /// Takes follows from another tool (an OPML list, a subscriptions export): each gets an id
    /// of its own and a first look whose videos all count as seen, up to kMostFollows in all.
    /// How many were taken.
    std::size_t Import(std::vector<Follow> follows, std::int64_t now);
    bool Remove(const std::string& id);
    /// Changes what the user may change of a follow: its name, filters, folder and format.
    bool Change(const Follow& changed);
    /// The follow's new videos shown have been looked at: they count as new no more.
    void Looked(const std::string& id, const std::unordered_set<std::string>& shown);

    /// Starts the periodic rounds: one at once for follows not checked in the last while.
    void Start(int hours, std::int64_t now);
    /// A round of checks of every follow now (hosts waiting after failures left out); false
    /// while one runs.
    bool CheckAll(std::int64_t now);
    bool Checking() const { return m_round.active; }
    /// Stops the round; what was checked is kept.
    void Cancel();
    /// Writes what is not written yet; false when the file cannot be written.
    bool Flush();
    /// When the next round is due (seconds since the epoch), 0 when none is planned.
    std::int64_t NextRound() const { return m_nextRound; }

Q_SIGNALS:
    /// The follows, their counts or last checks changed.
    void changed();
    /// A round of checks has ended, one line a follow it was meant to check.
    void roundEnded(const std::vector<CheckLine>& lines);
    /// The file could not be written (errno).
    void writeFailed(int error);

private:
    /// A check asked for: of which follow, whether it is the follow's first look (all it
    /// finds counts as seen), whether a round waits for it, and what its first look fetches.
    struct Asked {
        std::string followId;
        bool first = false;
        bool inRound = false;
        Latest latest;
    };
    struct Running {
        Asked asked;
        std::string host;
        beside::Task task;
    };
    struct HostState {
        int failures = 0;
        std::int64_t until = 0;
    };
    struct FirstLook {
        std::string followId;
        Latest latest;
    };
    struct Round {
        bool active = false;
        std::vector<std::string> waiting;  ///< follow ids still to check, in order
        std::vector<CheckLine> lines;
        std::int64_t now = 0;
    };

    Follow* Mutable(const std::string& id);
    void Pump();
    void Launch(const Follow& follow, const Asked& asked, std::int64_t now);
    void Ended(const Asked& asked, std::int64_t now, CheckResult result);
    bool HostBusy(const std::string& host) const;
    bool HostWaits(const std::string& host, std::int64_t now) const;
    void Fetch(const Follow& follow, const std::vector<VideoRecord>& videos, CheckLine* line);
    void EndRoundIfDone();
    void PlanNext(std::int64_t from);
    void Changed();

    std::string m_path;
    BackendMaker m_make;
    SearchRequest m_base;
    std::function<Fetching()> m_fetching;
    std::vector<Follow> m_follows;
    std::string m_setAside;
    bool m_writable = true;
    bool m_keeper = true;
    std::unique_ptr<QLockFile> m_lock;
    bool m_dirty = false;
    QTimer* m_writeTimer = nullptr;
    QTimer* m_roundTimer = nullptr;
    int m_hours = 6;
    std::int64_t m_nextRound = 0;
    std::map<std::string, std::shared_ptr<const SearchBackend>> m_backends;
    std::map<std::string, HostState> m_hosts;
    std::map<std::string, SearchError> m_errors;  ///< by follow id
    /// The videos handed to the download door in this run ("source id"): two follows that find
    /// one video fetch it once.
    std::unordered_set<std::string> m_handed;
    std::vector<std::unique_ptr<Running>> m_running;
    std::vector<FirstLook> m_firstLooks;  ///< follows just made, waiting for their host
    Round m_round;
};
