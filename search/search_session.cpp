// SPDX-License-Identifier: MIT
#include "search/search_session.h"

#include <ctime>

#include "platform/log.h"
#include "search/links.h"
#include "search/result_model.h"
#include "search/search_job.h"

// Keeps one search at a time going and turns its outcome into listed rows, paging state and an
// ended signal. Start and More fill a request and hand it to Run, which picks the back-end and
// gives RunSearchJob to a beside task; Finished takes the outcome, adds the rows and lets
// FollowPage move the paging on. What was asked waits in m_asked, so m_paging still describes an
// earlier search while the next one runs. FollowPage works only on its arguments, apart from the
// session. Back-ends are made when first needed.
SearchTally FollowPage(SearchPaging& paging, const SearchPaging& asked, bool further,
                       const SearchOutcome& outcome, std::size_t added, std::size_t listed)
{
    SearchTally tally;
    tally.found = outcome.records.size();
    tally.added = added;
    tally.listed = listed;
    tally.filters = asked.filters;
    tally.gone = outcome.gone;
    tally.playlist = outcome.playlist;
    if (outcome.error.Failed()) {
        if (!further) {
            paging = {};
        }
        return tally;
    }
    if (!further) {
        paging = asked;
        paging.active = true;
    }
    std::size_t fresh = 0;
    // insert(id).second is true only for an id not yet in seen: with a seen before, the ids a, b,
    // b count one fresh.
    for (const std::string& id : outcome.receivedIds) {
        fresh += paging.seen.insert(id).second ? 1 : 0;
    }
    // received counts the videos before the client's filters, as More uses it for the next start:
    // a first page of 100 with 40 kept gives start 100 and shown 40.
    paging.received += outcome.received;
    paging.page = asked.page;
    // A page without a total (-1) keeps the one an earlier page gave.
    paging.total = outcome.total >= 0 ? outcome.total : paging.total;
    paging.shown += outcome.records.size();
    tally.further = further;
    tally.nothingFurther = further && fresh == 0;
    paging.more = outcome.more && !tally.nothingFurther;
    tally.more = paging.more;
    tally.total = paging.total;
    tally.shown = paging.shown;
    return tally;
}

SearchSession::SearchSession(platform::KeptSettings& settings, ResultModel& results,
                             std::string historyPath, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_results(results),
      m_historyPath(std::move(historyPath)),
      m_history(SearchHistory::Load(m_historyPath)),
      m_filters(FiltersFromWords(settings.Get().searchOrder, settings.Get().searchDuration,
                                 settings.Get().searchPublished))
{
}

SearchSession::~SearchSession() = default;

bool SearchSession::Start(SearchRequest request)
{
    if (Running()) {
        return false;
    }
    request.filters = m_filters;
    m_history.Add(request.words);
    m_history.Save(m_historyPath);
    Q_EMIT historyChanged();
    Run(std::move(request), false);
    return true;
}

bool SearchSession::More(SearchRequest request)
{
    if (Running() || !CanAskForMore()) {
        return false;
    }
    // Words and filters come from the search being followed, not from the caller or m_filters, so
    // a choice made since then cannot mix two searches in one paging.
    request.words = m_paging.words;
    request.filters = m_paging.filters;
    request.start = m_paging.received;
    request.page = m_paging.page + 1;
    Run(std::move(request), true);
    return true;
}

bool SearchSession::CanAskForMore() const
{
    return Following() && m_paging.more;
}

bool SearchSession::Following() const
{
    // Listed links page on whatever source is chosen.
    return m_paging.active &&
           (m_paging.source == "links" || m_paging.source == m_settings.Get().source);
}

void SearchSession::Cancel()
{
    if (!Running()) {
        return;
    }
    // Not awaited: a back-end that is slow to notice runs on unheard.
    m_job.Drop();
    // Goes through Finished so that ended is emitted for a cancel too; its Cancelled branch adds
    // no rows and leaves the paging alone.
    SearchOutcome cancelled;
    cancelled.error.failure = SearchFailure::Cancelled;
    Finished(std::move(cancelled));
}

bool SearchSession::ChooseFilters(const SearchFilters& filters)
{
    if (filters == m_filters) {
        return false;
    }
    m_filters = filters;
    m_settings.SetSearchChoice(std::string(WordOf(filters.order)),
                               std::string(WordOf(filters.duration)),
                               std::string(WordOf(filters.published)));
    return true;
}

void SearchSession::SourceChanged()
{
    // Only this reference goes: a running job holds its own shared_ptr and finishes with the old
    // back-end.
    m_backend.reset();
}

void SearchSession::SettingsChanged()
{
    m_backend.reset();
    m_links.reset();
    m_paging = {};
}

void SearchSession::ClearHistory()
{
    m_history.Clear();
    m_history.Save(m_historyPath);
    Q_EMIT historyChanged();
}

const SearchBackend& SearchSession::Source()
{
    const Settings& settings = m_settings.Get();
    if (!m_backend) {
        m_backend = MakeSearchBackend(settings.source, settings);
    }
    if (!m_backend) {
        qCWarning(lcSearch, "unknown source '%s'; searching the tag search instead",
                  settings.source.c_str());
        // Kept in m_backend, so the warning is not repeated until the next reset.
        m_backend = MakeSearchBackend("api2", settings);
    }
    return *m_backend;
}

SearchAbilities SearchSession::Abilities()
{
    return Source().Abilities();
}

void SearchSession::Run(SearchRequest request, bool further)
{
    const Settings& settings = m_settings.Get();
    // Called for its effect: it fills m_backend, which is copied below.
    Source();
    request.now = static_cast<std::int64_t>(std::time(nullptr));
    m_words = request.words;
    m_further = further;
    m_asked = {};
    m_asked.source = settings.source;
    m_asked.words = request.words;
    m_asked.filters = request.filters;
    m_asked.page = request.page;
    std::shared_ptr<const SearchBackend> backend = m_backend;
    // A further page stays with the source its paging began with; only a new search looks at the
    // words.
    const bool links =
        further ? m_paging.source == "links"
                : request.links || (settings.source != "api2" && OnlyLinks(request.words));
    if (links && settings.source != "links") {
        // Addresses alone are links with any source but the tag search, which sends its field
        // as it is typed; a way in that hands over addresses asks for links itself.
        if (!m_links) {
            m_links = MakeSearchBackend("links", settings);
        }
        backend = m_links;
        m_asked.source = "links";
    }
    m_job = beside::Run(
        this,
        [backend = std::move(backend),
         request = std::move(request)](const beside::Context& context) {
            return RunSearchJob(backend, request, context.CancelFlag());
        },
        [this](SearchOutcome outcome) { Finished(std::move(outcome)); });
}

void SearchSession::Finished(SearchOutcome outcome)
{
    // Cleared before ended is emitted, so that Running() is false there and a receiver can start
    // the next search.
    m_job = {};
    m_lastError = outcome.error;
    SearchEnd end;
    end.error = outcome.error;
    end.words = m_words;
    if (outcome.error.failure == SearchFailure::Cancelled) {
        qCDebug(lcSearch, "search cancelled");
    } else {
        m_replyText = std::move(outcome.replyText);
        // A back-end that lists many sites' videos names each row's own.
        for (VideoRecord& record : outcome.records) {
            if (record.source.empty()) {
                record.source = m_asked.source;
            }
        }
        const std::size_t added = m_results.AddRecords(outcome.records);
        const std::size_t listed = m_results.Rows().Size();
        end.tally = FollowPage(m_paging, m_asked, m_further, outcome, added, listed);
        end.tally.linksListed = m_asked.source == "links";
        if (m_backend) {
            // Taken from the chosen source's back-end, even when m_links listed the rows.
            end.tally.shortUpTo = m_backend->Abilities().shortUpTo;
        }
        qCDebug(lcSearch, "%zu videos received, %zu kept, %zu rows added, %zu listed",
                outcome.received, outcome.records.size(), added, listed);
    }
    Q_EMIT ended(end);
}
