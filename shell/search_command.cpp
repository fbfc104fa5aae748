// SPDX-License-Identifier: MIT
#include "shell/search_command.h"

#include <vector>

#include "platform/log.h"
#include "platform/stored_settings.h"
#include "search/result_rows.h"
#include "search/search_job.h"
#include "shell/app.h"
#include "shell/ids.h"
#include "shell/status_text.h"

// Carries a search from the typed words to listed rows, and gives the list the text of its cells.
// RunSearch makes a backend when none is kept, starts a job and handles events in a loop of its
// own until the job ends, then appends the records and adds rows for them. The list gets its text
// through CellText, so each change to app.results here is followed by a call that tells the
// toolkit. ChooseSource drops the kept backend, so that the next search makes one for the new
// source.
std::string ResultSource::CellText(int row, int column) const
{
    // A row outside the list gives an empty text instead of reaching past the records.
    if (row < 0 || row >= RowCount()) {
        return {};
    }
    const RecordView record = Record(row);
    switch (column) {
        case column::Title:
            return std::string(TitleCell(record.title));
        // A record without a type gets the fixed text. The missing type also matters below: only
        // records with a type leave an unknown length or date empty.
        case column::Type:
            return record.type.empty() ? std::string(fixed_text::kTypeCell)
                                       : std::string(record.type);
        case column::Duration:
            // A source that does not know the length leaves the cell empty, not " seconds".
            if (!record.type.empty() && record.lengthSeconds.empty()) {
                return {};
            }
            return DurationCell(record.lengthSeconds, m_text[Text::Seconds]);
        case column::Rating:
            return m_text.language() == Language::German ? GermanDecimal(record.ratingAvg)
                                                         : std::string(record.ratingAvg);
        case column::DateAdded:
            // Nor a date it does not know as 01/01/1970.
            if (!record.type.empty() && record.uploadTime.empty()) {
                return {};
            }
            return m_text.language() == Language::German ? GermanDateCell(record.uploadTime)
                                                         : DateCell(record.uploadTime);
        case column::Id:
            return std::string(record.id);
        default:
            return {};
    }
}

void RunSearch(App& app)
{
    tk::Toolkit& t = app.toolkit;
    // The backend is kept from one search to the next; changing the source or the settings drops
    // it, and it is made again here.
    if (!app.searchBackend) {
        app.searchBackend = MakeSearchBackend(app.settings.source, app.settings);
    }
    if (!app.searchBackend) {
        qCWarning(lcSearch, "unknown source '%s'; searching the tag search instead",
                  app.settings.source.c_str());
        // Only the backend falls back: the setting keeps its value, and the status line still
        // names the source by it.
        app.searchBackend = MakeSearchBackend("api2", app.settings);
    }
    SearchRequest request{t.ControlText(id::SearchField), app.workspace.Path(),
                          app.workspace.PayloadChecker()};
    // Copied before the request is moved into the job, because the closing status line needs the
    // words again.
    const std::string words = request.words;
    // A source that is not among the choices is named by its setting as it stands.
    std::string sourceLabel = app.settings.source;
    for (const SourceChoice& choice : app.sourceChoices) {
        if (choice.source == app.settings.source) {
            sourceLabel = choice.label;
        }
    }
    t.SetStatusText(id::MainStatus, SearchingText(app.text, sourceLabel, words));
    // The wake event rouses WaitEvent, so that the loop below looks at Finished again without
    // waiting for the user to do something.
    SearchJob job(app.searchBackend, std::move(request), [&t] { t.PostWake(); });

    // Commands still run one at a time: what the window is told meanwhile waits for the
    // search's end, except a cancel.
    t.SetBusy(id::MainWindow, true);
    std::vector<tk::Event> held;
    while (!job.Finished()) {
        const tk::Event event = t.WaitEvent();
        if (event.window == id::MainWindow &&
            (event.type == tk::EventType::Cancel || event.type == tk::EventType::Close)) {
            // This only asks the job to stop. The loop goes on until the job has finished, so Take
            // is not called on a running one.
            job.Cancel();
        }
        // A Close both cancels the search and is held, so it is still handled as a close
        // afterwards. Wake and Cancel have done their work here and are dropped.
        if (event.type != tk::EventType::Wake && event.type != tk::EventType::Cancel) {
            held.push_back(event);
        }
    }
    t.SetBusy(id::MainWindow, false);
    // Posted again in the order in which they came.
    for (const tk::Event& event : held) {
        t.PostEvent(event);
    }

    SearchOutcome outcome = job.Take();
    // Kept for every outcome, so a search that went well also replaces the error of the one
    // before.
    app.lastSearchError = outcome.error;
    if (outcome.error.failure == SearchFailure::Cancelled) {
        qCDebug(lcSearch, "search cancelled");
        t.SetStatusText(id::MainStatus, SearchEndText(app.text, outcome.error, 0, 0, 0, words));
        return;
    }
    app.replyBuffer = std::move(outcome.replyText);
    // With 40 records held and 20 received, firstNew is 40, so AddRows starts at the first of the
    // new ones. It has to be read before the appending.
    const std::size_t firstNew = app.records.Size();
    for (const VideoRecord& record : outcome.records) {
        app.records.Append(record);
    }
    const std::size_t added = app.results.AddRows(app.records, firstNew);
    t.ListRowsAdded(id::ResultList);
    // Failures other than a cancel come this far too: the records received with them are listed,
    // and the text tells of the error.
    t.SetStatusText(id::MainStatus, SearchEndText(app.text, outcome.error, outcome.records.size(),
                                                  added, app.results.Size(), words));
    qCDebug(lcSearch, "%zu videos received, %zu rows added, %zu listed", outcome.records.size(),
            added, app.results.Size());
}

void ClearResults(App& app)
{
    // The rows go first and the records last, so the list is already told that it is empty when
    // the records disappear.
    app.results.Clear();
    app.toolkit.ListRowsReset(id::ResultList);
    app.records.Clear();
}

void SetUpResultList(App& app)
{
    tk::Toolkit& t = app.toolkit;
    if (!t.ControlExists(id::ResultList)) {
        return;
    }
    // The source is passed by address and the hook refers to app, so both must live as long as the
    // list uses them.
    t.SetListSource(id::ResultList, &app.resultSource, id::RowIcon);
    t.SetHeaderClickHook(id::ResultList, [&app](int column) { SortResultList(app, column); });
    t.HideListColumn(id::ResultList, column::Id);
}

void SortResultList(App& app, int column)
{
    tk::Toolkit& t = app.toolkit;
    if (column < 0 || column >= column::Count) {
        return;
    }
    bool ascending = true;
    // Click settles the direction through ascending and tells whether to sort at all; an empty
    // list is not sorted.
    if (app.sortState.Click(column, !app.results.Empty(), ascending)) {
        t.ListRowsReordered(id::ResultList, app.results.Sort(app.records, column, ascending));
    }
    // The header shows the list's order, also after a click that could not sort.
    t.SetListSortMark(id::ResultList, app.sortState.LastColumn(), app.sortState.LastAscending());
}

void ChooseSource(App& app, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= app.sourceChoices.size()) {
        return;
    }
    const std::string& source = app.sourceChoices[static_cast<std::size_t>(index)].source;
    // Choosing the current source again keeps its backend and writes no setting.
    if (source == app.settings.source) {
        return;
    }
    app.settings.source = source;
    app.searchBackend.reset();
    platform::StoreSetting(platform::setting_key::kSource, source);
}
