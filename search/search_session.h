// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/beside.h"
#include "platform/settings.h"
#include "platform/stored_settings.h"
#include "search/search_backend.h"
#include "search/search_filters.h"
#include "search/search_history.h"

class ResultModel;

/// Where a search stands: what its next page asks for and what its pages have brought.
struct SearchPaging {
    bool active = false;  ///< a search has listed rows that a next page can follow
    std::string source;
    std::string words;
    SearchFilters filters;
    std::size_t received = 0;  ///< videos its pages brought, before Korvana's own filters
    int page = 0;              ///< the number of its last page
    std::int64_t total = -1;   ///< what the source says match
    std::size_t shown = 0;     ///< videos its pages brought after Korvana's own filters
    bool more = false;         ///< the source may have more
    /// The ids its pages brought: a page of none but these ends it.
    std::unordered_set<std::string> seen;
};

/// What one search (or one more page of it) came to.
struct SearchTally {
    std::size_t found = 0;    ///< videos of this page kept after Korvana's own filters
    std::size_t added = 0;    ///< of them, those not listed before
    std::size_t listed = 0;   ///< rows in the list now
    std::int64_t total = -1;  ///< what the source says match, -1 when it does not say
    std::size_t shown = 0;    ///< videos of this search so far, all its pages
    bool further = false;     ///< the page was asked for by "more results"
    /// A further page that brought no video this search had not brought before: the source
    /// has no more, or does not page and sent its first page again.
    bool nothingFurther = false;
    /// The order and filters the search went with.
    SearchFilters filters;
    /// Where the source's short videos end, in seconds, as the filters' names say it.
    std::int64_t shortUpTo = kUsualShortUpTo;
    /// A listed playlist's elements whose video is gone, and a playlist the address names
    /// beside its one video.
    std::size_t gone = 0;
    std::string playlist = {};
    /// The words were listed as links (not sent to a search as words).
    bool linksListed = false;
    /// The source may have more after this page.
    bool more = false;
};

/// The paging rule: what the outcome of the page asked for does to the paging of its search,
/// and the tally that tells it. added and listed are the rows the outcome added to the list
/// and the rows listed now. A new search's page begins the paging; only a further page with
/// nothing this search had not brought ends it (rows an earlier search listed do not count, and
/// a source that ignores the page number sends its first page again). A failed new search
/// leaves nothing to follow; a failed further page leaves the paging as it was, to be asked
/// again.
SearchTally FollowPage(SearchPaging& paging, const SearchPaging& asked, bool further,
                       const SearchOutcome& outcome, std::size_t added, std::size_t listed);

/// How a search ended, as the window tells it.
struct SearchEnd {
    SearchError error;
    SearchTally tally;
    std::string words;
};

/// The searches of one window: which source they go to, the running one, the paging of the
/// last, the order and filters of the next, and the history of the words searched. It lists
/// what a search brings in the results and tells by signals; the window asks and draws.
class SearchSession final : public QObject {
    Q_OBJECT
public:
    /// The settings give the source, what back-ends read and the order and filters kept; the
    /// history is kept in historyPath.
    SearchSession(platform::KeptSettings& settings, ResultModel& results, std::string historyPath,
                  QObject* parent = nullptr);
    ~SearchSession() override;

    /// Searches words with the chosen source, the order and filters chosen, and keeps them in
    /// the history; false while a search runs.
    bool Start(SearchRequest request);
    /// Asks the last search's source for its next page; false while a search runs or when
    /// there is nothing more to ask for.
    bool More(SearchRequest request);
    bool CanAskForMore() const;
    /// Ends the running search at once and says so; whatever it still brings is dropped.
    void Cancel();
    bool Running() const { return m_job.Pending(); }

    /// The order and filters from the next search on, kept for the next runs too; false when
    /// they are the ones chosen.
    bool ChooseFilters(const SearchFilters& filters);
    /// What the source chosen now orders and filters itself, and what its videos tell.
    SearchAbilities Abilities();
    const SearchFilters& Filters() const { return m_filters; }

    /// Searches go to another source, or the settings a back-end reads changed: the next
    /// search makes its back-end afresh. Changed settings also end the paging.
    void SourceChanged();
    void SettingsChanged();
    /// The rows were cleared: no page follows them.
    void EndPaging() { m_paging = {}; }

    /// Whether the last search can be followed with the source chosen now (More results is
    /// shown), and whether its source said it may have more.
    bool Following() const;
    /// The ids the pages of the last search brought (rows listed before it are not its).
    const std::unordered_set<std::string>& PagedIds() const { return m_paging.seen; }
    bool SaysMore() const { return m_paging.more; }
    /// The words of the running or last search.
    const std::string& Words() const { return m_words; }

    const SearchHistory& History() const { return m_history; }
    void ClearHistory();

    /// Why the latest search failed, if it did, and the text of its reply.
    const SearchError& LastError() const { return m_lastError; }
    const std::string& ReplyText() const { return m_replyText; }
    /// Where searches go now; made when a search needs it.
    const std::shared_ptr<const SearchBackend>& Backend() const { return m_backend; }

Q_SIGNALS:
    /// A search has ended (also when it failed or was cancelled), its rows listed.
    void ended(const SearchEnd& end);
    /// The history changed.
    void historyChanged();

private:
    void Run(SearchRequest request, bool further);
    void Finished(SearchOutcome outcome);

    platform::KeptSettings& m_settings;
    ResultModel& m_results;
    std::string m_historyPath;
    SearchHistory m_history;
    SearchFilters m_filters;
    /// The back-end of the source chosen now, made when first needed.
    const SearchBackend& Source();

    std::shared_ptr<const SearchBackend> m_backend;
    /// The links back-end that lists addresses given with another source: kept, so that the
    /// yt-dlp child it keeps for a link's next page stays too.
    std::shared_ptr<const SearchBackend> m_links;
    beside::Task m_job;
    std::string m_words;
    SearchPaging m_paging;
    SearchPaging m_asked;  ///< the running search's source, words, filters and page
    bool m_further = false;
    SearchError m_lastError;
    std::string m_replyText;
};
