// SPDX-License-Identifier: MIT
#include "download/download_list.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "download/download_rows.h"
#include "download/downloader_child.h"
#include "platform/files.h"

// Decides what each event does to a download's state, turns bytes, speeds and times into texts and
// totals, and shows the downloads as a sortable table. The items live in a DownloadRows store that
// the model refers to but never reorders. The model keeps two maps instead, m_order from view row
// to store place and m_rowOf back again. The store's signals come in pairs, one before and one
// after a change, and the model must follow both halves to keep its maps and the attached views in
// step. Cell texts, sorting and totals share the helpers for percent, size and time, where a
// negative number or an empty optional means unknown.
RowEvent EventOf(RowAction action)
{
    switch (action) {
        case RowAction::Pause:
            return RowEvent::Pause;
        case RowAction::Resume:
            return RowEvent::Resume;
        case RowAction::Cancel:
            return RowEvent::Cancel;
        case RowAction::Retry:
            return RowEvent::Retry;
        case RowAction::Remove:
            return RowEvent::Remove;
        case RowAction::Open:
            return RowEvent::Open;
        case RowAction::ShowInFolder:
            return RowEvent::ShowInFolder;
    }
    return RowEvent::Remove;
}

// Up to one downloader per core is started as long as something waits. Beyond that, the expected
// wait must exceed the cost of a start: 8 waiting videos of 3 seconds each over 4 downloaders take
// 6 seconds, so a start costing 5 is worth it and one costing 6 is not.
bool WorthStarting(int waiting, int downloaders, int cores, double secondsPerVideo,
                   double startSeconds)
{
    if (waiting <= 0) {
        return false;
    }
    // The test for zero or fewer looks redundant but also keeps the division below from a zero
    // divisor when cores is 0.
    if (downloaders <= 0 || downloaders < cores) {
        return true;
    }
    return static_cast<double>(waiting) * secondsPerVideo / static_cast<double>(downloaders) >
           startSeconds;
}

// The whole state table. An empty result means the event has no place in that state; a result
// equal to the old state means it is allowed but moves nothing. A new event needs its case here,
// or it is refused by the last return.
std::optional<DownloadState> StateAfter(DownloadState state, RowEvent event)
{
    using S = DownloadState;
    const auto from = [state](std::initializer_list<S> states, S to) -> std::optional<S> {
        return std::find(states.begin(), states.end(), state) != states.end() ? std::optional<S>(to)
                                                                              : std::nullopt;
    };
    switch (event) {
        case RowEvent::Pause:
            return from({S::Queued, S::Downloading}, S::Paused);
        case RowEvent::Resume:
            return from({S::Paused, S::NeedsAccount}, S::Queued);
        case RowEvent::Cancel:
            return from({S::Queued, S::Downloading, S::Paused, S::Failed, S::NeedsAccount},
                        S::Cancelled);
        case RowEvent::Retry:
            return from({S::Failed, S::Cancelled}, S::Queued);
        // Removal is allowed from whatever state the row is in; it has no state of its own, since
        // the row goes away.
        case RowEvent::Remove:
            return state;
        case RowEvent::Open:
        // Done leads to Done so that these two count as allowed for a finished row and are refused
        // for others, whose file is not complete.
        case RowEvent::ShowInFolder:
            return from({S::Done}, S::Done);
        case RowEvent::Started:
            return from({S::Queued}, S::Downloading);
        case RowEvent::Finished:
            return from({S::Downloading}, S::Done);
        case RowEvent::Failed:
            return from({S::Queued, S::Downloading}, S::Failed);
        case RowEvent::Stalled:
        // A download that stalls or is suspended goes back to waiting rather than to Failed, so it
        // needs no Retry to run again.
        case RowEvent::Suspended:
            return from({S::Downloading}, S::Queued);
        case RowEvent::AccountGiven:
            return from({S::NeedsAccount}, S::Queued);
        case RowEvent::AccountMissing:
            return from({S::Queued}, S::NeedsAccount);
        case RowEvent::FileChanged:
            return from({S::Downloading}, S::Downloading);
        // Finding the video already saved ends a row from each unfinished state, even one that
        // failed or was paused, but leaves a cancelled row as it is.
        case RowEvent::FoundSaved:
            return from({S::Queued, S::Downloading, S::Paused, S::Failed, S::NeedsAccount},
                        S::Done);
        // Unlike Stalled, this also accepts a row that is still queued, which then simply stays
        // queued.
        case RowEvent::RateLimited:
            return from({S::Queued, S::Downloading}, S::Queued);
    }
    return std::nullopt;
}

// What counts is that a next state exists, not that it differs: Open on a Done row applies
// although the row stays Done.
bool ActionApplies(DownloadState state, RowAction action)
{
    return StateAfter(state, action).has_value();
}

// Failed counts as unfinished because Retry can still queue it. Done and Cancelled are the two
// states left out, the same split that Cancel uses in StateAfter.
bool IsUnfinished(DownloadState state)
{
    return state == DownloadState::Queued || state == DownloadState::Downloading ||
           state == DownloadState::Paused || state == DownloadState::Failed ||
           state == DownloadState::NeedsAccount;
}

// Removing a row asks first when something would be lost: a running transfer, or a kept file of a
// row that is not done. A Done row does not ask, whatever its keptPath holds.
bool RemovalAsks(const DownloadItem& item)
{
    return item.state == DownloadState::Downloading ||
           (item.state != DownloadState::Done && !item.keptPath.empty());
}

namespace {

/// The states from the one that runs to those that are over.
int StateRank(DownloadState state)
{
    switch (state) {
        case DownloadState::Downloading:
            return 0;
        case DownloadState::Queued:
            return 1;
        case DownloadState::NeedsAccount:
            return 2;
        case DownloadState::Paused:
            return 3;
        case DownloadState::Failed:
            return 4;
        case DownloadState::Done:
            return 5;
        case DownloadState::Cancelled:
            return 6;
    }
    return 7;
}

// Gives a negative, zero or positive number like strcmp. Texts that differ only in case compare as
// equal, so a stable sort leaves such rows in the order they had.
int TextOrder(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

}  // namespace

// A strict "comes before" for one column, as std::stable_sort requires: equal rows must give false
// both ways round. Unknown values are mapped to -1 so that they sort together, ahead of real ones
// in ascending order.
bool DownloadRowLess(const DownloadItem& a, const DownloadItem& b, int column)
{
    const auto running = [](const DownloadItem& item) {
        return item.state == DownloadState::Downloading;
    };
    switch (column) {
        case download_column::Title:
            return TextOrder(a.title, b.title) < 0;
        case download_column::Source:
            return TextOrder(a.source, b.source) < 0;
        case download_column::Format:
            return std::string_view(ExtensionOf(a.format)) < ExtensionOf(b.format);
        // A Done row counts as 100 even if its total was never known, matching what CellText
        // shows. A row of unknown size gets -1 and so sorts before one at 0 percent.
        case download_column::Progress: {
            const auto percent = [](const DownloadItem& item) {
                return item.state == DownloadState::Done
                           ? 100
                           : PercentDone(item.done, item.total).value_or(-1);
            };
            return percent(a) < percent(b);
        }
        case download_column::Size:
            return std::max(a.total, -1LL) < std::max(b.total, -1LL);
        // Speed and time left mean something only while a row runs, so numbers left over from an
        // earlier run are ignored in both columns.
        case download_column::Speed:
            return (running(a) ? a.speed : -1.0) < (running(b) ? b.speed : -1.0);
        case download_column::TimeLeft:
            return (running(a) ? a.secondsLeft : -1) < (running(b) ? b.secondsLeft : -1);
        case download_column::State:
            return StateRank(a.state) < StateRank(b.state);
        // For an unknown column no row comes before another, so a stable sort changes nothing.
        default:
            return false;
    }
}

// The path is empty when there is no file to point to. A finished row answers with its saved file,
// others with whatever was kept of them.
std::string FileOf(const DownloadItem& item)
{
    if (item.state == DownloadState::Done) {
        return item.savedPath;
    }
    return item.keptPath;
}

// Only the extractor is lowered, since video ids may differ by case alone: "Youtube" and "abC"
// give "youtube abC". An empty extractor becomes "generic", the same key part that "Generic"
// yields, so unknown sources and api2 share one key space.
std::string ArchiveKey(const std::string& extractor, const std::string& videoId)
{
    std::string key = extractor.empty() ? std::string("generic") : extractor;
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes; hence the unsigned char parameter.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key + " " + videoId;
}

std::string DownloadItem::ArchiveKey() const
{
    // The leading :: is needed because the member's own name hides the free function.
    return ::ArchiveKey(extractor, videoId);
}

// The case of these names does not matter to ArchiveKey, which lowers them. A source that matches
// nothing gives an empty name, which ArchiveKey then treats as "generic".
std::string ExtractorFor(const std::string& source)
{
    if (source == "api2") {
        return "Generic";
    }
    if (source == "youtube") {
        return "Youtube";
    }
    if (source.rfind("peertube", 0) == 0) {
        return "PeerTube";
    }
    // A listed link's row names the extractor of its page.
    if (source.rfind("link:", 0) == 0) {
        // 5 is the length of "link:", so "link:Vimeo" gives "Vimeo".
        return source.substr(5);
    }
    return {};
}

// Turns a stored display label, English or German, into the stable source name. Names that are
// already stable pass through unchanged, so applying it twice is harmless, and so does text it
// does not recognise.
std::string StableSource(const std::string& stored)
{
    if (stored == "api2" || stored == "youtube" || stored.rfind("peertube:", 0) == 0 ||
        stored.rfind("link:", 0) == 0) {
        return stored;
    }
    static const std::pair<const char*, const char*> kLabels[] = {
        {"Tag search (api2)", "api2"},
        {"Tag-Suche (api2)", "api2"},
        {"PeerTube: all (SepiaSearch)", "peertube:https://sepiasearch.org"},
        {"PeerTube: alle (SepiaSearch)", "peertube:https://sepiasearch.org"},
        {"YouTube", "youtube"},
    };
    for (const auto& [label, source] : kLabels) {
        if (stored == label) {
            return source;
        }
    }
    // "PeerTube: host", the label of one instance.
    const std::string instance = "PeerTube: ";
    // The rest must be a bare host name: a space or slash in it means some other label, which is
    // returned as it stands. The match is case-sensitive, so the capital letters keep this apart
    // from the stable "peertube:" names handled above.
    if (stored.rfind(instance, 0) == 0 && stored.size() > instance.size() &&
        stored.find_first_of(" /", instance.size()) == std::string::npos) {
        return "peertube:https://" + stored.substr(instance.size());
    }
    return stored;
}

// Units are decimal, and the number of decimals shrinks as the value grows: 1234567 bytes are
// divided twice to 1.234567 and shown as "1.23 MB". A negative count means unknown and gives an
// empty text.
std::string SizeText(long long bytes)
{
    if (bytes < 0) {
        return {};
    }
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1000) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes);
    // Starting at -1 makes the first division land on "KB". The loop runs at least once because
    // smaller counts have returned already, so kUnits is never read at -1; it stops at "TB",
    // however large the value.
    int unit = -1;
    while (value >= 999.95 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    // The limits sit where rounding would add a digit: 9.996 with two decimals would read "10.00",
    // so it takes one decimal and reads "10.0"; likewise 99.96 reads "100" rather than "100.0".
    std::snprintf(text, sizeof text,
                  value < 9.995   ? "%.2f %s"
                  : value < 99.95 ? "%.1f %s"
                                  : "%.0f %s",
                  value, kUnits[unit]);
    return text;
}

// 125 seconds give "2:05" and 3725 give "1:02:05". A negative number is the unknown that
// SecondsLeft returns, and shows as nothing.
std::string TimeLeftText(int seconds)
{
    if (seconds < 0) {
        return {};
    }
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    }
    return text;
}

std::optional<int> PercentDone(long long done, long long total)
{
    if (total <= 0) {
        return std::nullopt;
    }
    // A total can be an estimate that the transfer overtakes; clamping keeps the result within 0
    // to 100. The division rounds down, so 999 of 1000 bytes are 99 percent and 100 appears only
    // when nothing is left.
    const long long clamped = std::clamp(done, 0LL, total);
    return static_cast<int>(clamped * 100 / total);
}

// Keeps the samples of the last kSpeedWindowMs, oldest first. Samples must arrive in order of
// time, since SpeedOf measures from the first to the last.
void AddSample(std::vector<ProgressSample>& samples, ProgressSample sample)
{
    // A byte count that falls means the counting started again, and a speed taken across that
    // point would be negative, so the earlier samples go.
    if (!samples.empty() && sample.done < samples.back().done) {
        samples.clear();
    }
    samples.push_back(sample);
    // The new sample has age 0 and therefore stays, so the list is never empty afterwards. Ages
    // are measured against the parameter, a copy that does not move while the vector is
    // rearranged.
    std::erase_if(samples, [&sample](const ProgressSample& s) {
        return sample.atMs - s.atMs > kSpeedWindowMs;
    });
}

// The mean speed over the window in bytes per second; the factor 1000 is there because times are
// in milliseconds. 3000000 bytes more after 2000 ms give 1500000. Too few samples or too short a
// span give 0, which SecondsLeft and TotalLineText read as not known yet.
double SpeedOf(const std::vector<ProgressSample>& samples)
{
    if (samples.size() < 2) {
        return 0;
    }
    const long long span = samples.back().atMs - samples.front().atMs;
    if (span < kLeastSpeedSpanMs) {
        return 0;
    }
    return static_cast<double>(samples.back().done - samples.front().done) * 1000.0 /
           static_cast<double>(span);
}

int SecondsLeft(long long done, long long total, double speed)
{
    if (total <= 0 || speed <= 0) {
        return -1;
    }
    // Rounded up so that a last fraction of a second does not show as 0: 6000000 bytes left at
    // 4000000 per second are 2 seconds. A transfer past its estimated total has 0 left, not a
    // negative time.
    return static_cast<int>(std::ceil(static_cast<double>(std::max(0LL, total - done)) / speed));
}

// Counts the rows by state in one pass and gathers the bytes still to come from running and
// waiting rows. Paused, failed and cancelled rows add nothing to those bytes, as they do not run
// by themselves.
ListTotals TotalsOf(const std::vector<DownloadItem>& items)
{
    ListTotals totals;
    long long bytesLeft = 0;
    bool runningSizesKnown = true;
    // A waiting row of unknown size is taken to be as large as the rows whose size is known.
    long long knownBytes = 0;
    int knownSizes = 0;
    int waitingUnknown = 0;
    for (const DownloadItem& item : items) {
        // Sizes are collected from rows in any state, finished ones included, so the average below
        // has as much to go on as possible.
        if (item.total > 0) {
            knownBytes += item.total;
            ++knownSizes;
        }
        switch (item.state) {
            case DownloadState::Done:
                ++totals.done;
                break;
            case DownloadState::Failed:
                ++totals.failed;
                break;
            case DownloadState::Downloading:
                ++totals.running;
                totals.speed += item.speed;
                if (item.total > 0) {
                    bytesLeft += std::max(0LL, item.total - item.done);
                } else {
                    // One running row of unknown size is enough to give up the time left for the
                    // whole list; unlike waiting rows, running ones are not estimated.
                    runningSizesKnown = false;
                }
                break;
            case DownloadState::Queued:
            case DownloadState::NeedsAccount:
                ++totals.waiting;
                if (item.total > 0) {
                    bytesLeft += std::max(0LL, item.total - item.done);
                } else {
                    ++waitingUnknown;
                }
                break;
            case DownloadState::Paused:
                ++totals.paused;
                break;
            case DownloadState::Cancelled:
                ++totals.cancelled;
                break;
        }
    }
    // With known sizes of 100 MB and 300 MB, each waiting row of unknown size counts as 200 MB.
    // Setting the counter to 0 marks them as covered; if no size is known at all it stays above 0
    // and blocks the time left below.
    if (waitingUnknown > 0 && knownSizes > 0) {
        bytesLeft += waitingUnknown * (knownBytes / knownSizes);
        waitingUnknown = 0;
    }
    if (totals.running > 0 && runningSizesKnown && waitingUnknown == 0 && totals.speed > 0) {
        totals.secondsLeft =
            static_cast<int>(std::ceil(static_cast<double>(bytesLeft) / totals.speed));
    }
    return totals;
}

QString TotalLineText(const DownloadListWords& words, const ListTotals& totals)
{
    // Each arg call fills the lowest numbered marker still in the text, so the order of these
    // calls must match the numbering in words.totalLine.
    QString line = words.totalLine.arg(totals.done)
                       .arg(totals.failed)
                       .arg(totals.running)
                       .arg(totals.waiting)
                       .arg(totals.paused)
                       .arg(totals.cancelled);
    // No speed is shown before one is known: "0 B/s, ? left" would be a guess.
    if (totals.running > 0 && totals.speed > 0) {
        const QString speed = words.perSecond.arg(
            QString::fromStdString(SizeText(static_cast<long long>(totals.speed))));
        const QString left = totals.secondsLeft < 0
                                 ? QStringLiteral("?")
                                 : QString::fromStdString(TimeLeftText(totals.secondsLeft));
        line += words.totalSpeed.arg(speed, left);
    }
    return line;
}

QString PlainToolTip(const QString& text)
{
    // A tool tip takes anything that looks like markup for markup: a server's reason or title
    // is escaped inside an explicit rich text, so that it shows exactly as it came.
    return QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
}

// The store is held by reference and must outlive the model. At first the view order equals the
// store order.
DownloadListModel::DownloadListModel(DownloadListWords words, const DownloadRows& rows,
                                     QObject* parent)
    : QAbstractTableModel(parent), m_words(std::move(words)), m_rows(rows)
{
    m_order.resize(m_rows.Size());
    std::iota(m_order.begin(), m_order.end(), 0U);
    RowsFromOrder();
    // Views must hear of an insertion before rowCount changes. rowCount follows m_order, which
    // grows only in the appended handler, so the old count is still true here.
    connect(&rows, &DownloadRows::aboutToAppend, this,
            [this](int count) { beginInsertRows({}, rowCount(), rowCount() + count - 1); });
    connect(&rows, &DownloadRows::appended, this, [this](int count) {
        // Rows added go to the end, whatever the order of those before.
        const auto first = static_cast<std::uint32_t>(m_order.size());
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i) {
            m_order.push_back(first + i);
            m_rowOf.push_back(first + i);
        }
        endInsertRows();
    });
    // The signal carries a place in the store, which m_rowOf turns into the view row. The row is
    // repainted where it stands: a changed value does not move it until the next sort.
    connect(&rows, &DownloadRows::changed, this, [this](int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= m_rowOf.size()) {
            return;
        }
        const int row = static_cast<int>(m_rowOf[static_cast<std::size_t>(index)]);
        Q_EMIT dataChanged(this->index(row, 0), this->index(row, download_column::Count - 1));
    });
    connect(&rows, &DownloadRows::aboutToRemove, this, &DownloadListModel::Removing);
    connect(&rows, &DownloadRows::removed, this, &DownloadListModel::Removed);
    // A replaced store makes every place meaningless, so the model is reset and returns to store
    // order, dropping any earlier sort.
    connect(&rows, &DownloadRows::aboutToReplace, this, [this] { beginResetModel(); });
    connect(&rows, &DownloadRows::replaced, this, [this] {
        m_order.resize(m_rows.Size());
        std::iota(m_order.begin(), m_order.end(), 0U);
        RowsFromOrder();
        endResetModel();
    });
}

const std::vector<DownloadItem>& DownloadListModel::Items() const
{
    return m_rows.All();
}

// The row is not checked here: callers must pass one from 0 to rowCount() - 1. ItemAt is the
// checked way in.
const DownloadItem& DownloadListModel::At(int row) const
{
    return m_rows[m_order[static_cast<std::size_t>(row)]];
}

const DownloadItem* DownloadListModel::ItemAt(int row) const
{
    return row < 0 || row >= rowCount() ? nullptr : &At(row);
}

// Builds the inverse of m_order: {2, 0, 1} gives {1, 2, 0}. m_order must hold each place from 0 to
// its size minus 1 exactly once, or this writes outside m_rowOf; so Removed renumbers the places
// first.
void DownloadListModel::RowsFromOrder()
{
    m_rowOf.resize(m_order.size());
    for (std::size_t row = 0; row < m_order.size(); ++row) {
        m_rowOf[m_order[row]] = static_cast<std::uint32_t>(row);
    }
}

// The first half of a removal. It takes the rows out of m_order but leaves the remaining places
// and m_rowOf as they were, because the store has not moved yet; Removed puts both right. No index
// may occur twice in the list.
void DownloadListModel::Removing(const std::vector<int>& indexes)
{
    // The rows still hold what goes: each run of neighbouring rows in view goes as one, from
    // the last, so the views keep their selection and place for the rest.
    std::vector<int> rows;
    rows.reserve(indexes.size());
    for (const int index : indexes) {
        rows.push_back(static_cast<int>(m_rowOf[static_cast<std::size_t>(index)]));
    }
    std::sort(rows.begin(), rows.end(), std::greater<>());
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t j = i;
        // Rows are sorted downwards, so a run continues while the next is one less. Rows 7, 4, 3
        // go as 7 and then 3 to 4; working from the end keeps the numbers of rows still to go
        // valid.
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1) {
            ++j;
        }
        const int first = rows[j];
        const int last = rows[i];
        beginRemoveRows({}, first, last);
        m_order.erase(m_order.begin() + first, m_order.begin() + last + 1);
        endRemoveRows();
        i = j + 1;
    }
}

// The second half, once the store has closed its gaps. The indexes must be ascending for
// lower_bound. With 1 and 4 gone, place 5 becomes 3, place 2 becomes 1 and place 0 stays.
void DownloadListModel::Removed(const std::vector<int>& indexes)
{
    // The places after those gone moved up by as many as went before them.
    for (std::uint32_t& place : m_order) {
        const auto before =
            std::lower_bound(indexes.begin(), indexes.end(), static_cast<int>(place)) -
            indexes.begin();
        place -= static_cast<std::uint32_t>(before);
    }
    RowsFromOrder();
}

int DownloadListModel::FirstUnfinishedRow() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (IsUnfinished(At(row).state)) {
            return row;
        }
    }
    return -1;
}

int DownloadListModel::rowCount(const QModelIndex& parent) const
{
    // In a table cells have no children, so a valid parent has neither rows nor columns.
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int DownloadListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : download_column::Count;
}

QString DownloadListModel::CellText(int row, int column) const
{
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const DownloadItem& item = At(row);
    switch (column) {
        case download_column::Title:
            return QString::fromStdString(item.title);
        case download_column::Source:
            return m_words.sourceLabel ? m_words.sourceLabel(item.source)
                                       : QString::fromStdString(item.source);
        case download_column::Format:
            return QString::fromLatin1(ExtensionOf(item.format)).toUpper();
        case download_column::Progress: {
            const auto percent = PercentDone(item.done, item.total);
            if (item.state == DownloadState::Done) {
                return QStringLiteral("100%");
            }
            return percent ? QStringLiteral("%1%").arg(*percent) : QString();
        }
        case download_column::Size:
            if (item.total > 0) {
                return m_words.sizeOf.arg(QString::fromStdString(SizeText(item.done)),
                                          QString::fromStdString(SizeText(item.total)));
            }
            // Without a total, the bytes received so far are shown alone, and nothing before the
            // first of them.
            return item.done > 0 ? QString::fromStdString(SizeText(item.done)) : QString();
        case download_column::Speed:
            return item.state == DownloadState::Downloading && item.speed > 0
                       ? m_words.perSecond.arg(
                             QString::fromStdString(SizeText(static_cast<long long>(item.speed))))
                       : QString();
        case download_column::TimeLeft:
            return item.state == DownloadState::Downloading
                       ? QString::fromStdString(TimeLeftText(item.secondsLeft))
                       : QString();
        case download_column::State:
            // An empty converting text means there is no word for it, and the ordinary state word
            // is shown instead.
            if (item.state == DownloadState::Downloading && item.converting &&
                !m_words.converting.isEmpty()) {
                return m_words.converting;
            }
            // notBefore is in seconds since the epoch. Once it has passed, the row shows the plain
            // queued word again; before that, the hour and minute are shown in local time.
            if (item.state == DownloadState::Queued && !m_words.waitsUntil.isEmpty() &&
                item.notBefore > QDateTime::currentSecsSinceEpoch()) {
                return m_words.waitsUntil.arg(m_words.states[static_cast<std::size_t>(item.state)],
                                              QDateTime::fromSecsSinceEpoch(item.notBefore)
                                                  .toString(QStringLiteral("HH:mm")));
            }
            // The state's number is the index, so m_words.states must follow the order of the
            // DownloadState values.
            return m_words.states[static_cast<std::size_t>(item.state)];
        default:
            return {};
    }
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return {};
    }
    const DownloadItem& item = At(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return CellText(index.row(), index.column());
        case Qt::ToolTipRole:
            // A failure's reason and a finished file's path take precedence over the title, and
            // show on whichever column the pointer is. Other rows have a tip in the title column
            // alone.
            if (item.state == DownloadState::Failed && !item.reason.empty()) {
                return PlainToolTip(QString::fromStdString(
                    m_words.plainReason ? m_words.plainReason(item.cause, item.reason)
                                        : item.reason));
            }
            if (item.state == DownloadState::Done && !item.savedPath.empty()) {
                return PlainToolTip(m_words.savedAt.arg(
                    QString::fromStdString(platform::ShownPath(item.savedPath))));
            }
            return index.column() == download_column::Title
                       ? PlainToolTip(QString::fromStdString(item.title))
                       : QVariant();
        // The same rule as the Progress column but as a number, with -1 for unknown.
        case kPercentRole:
            if (item.state == DownloadState::Done) {
                return 100;
            }
            return PercentDone(item.done, item.total).value_or(-1);
        case kIdRole:
            return QVariant::fromValue<qulonglong>(item.id);
        default:
            return {};
    }
}

QVariant DownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < download_column::Count) {
        return m_words.headers[static_cast<std::size_t>(section)];
    }
    // Other roles and the vertical header keep Qt's default, which numbers the rows from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

int DownloadListModel::RowOf(std::uint64_t id) const
{
    const DownloadItem* item = m_rows.Find(id);
    // The pointer's distance from the start of the store's vector is the item's place there, so
    // this relies on Find returning an element of All() itself.
    return item == nullptr
               ? -1
               : static_cast<int>(m_rowOf[static_cast<std::size_t>(item - m_rows.All().data())]);
}

const DownloadItem* DownloadListModel::Find(std::uint64_t id) const
{
    return m_rows.Find(id);
}

// Sorts m_order only; the store keeps its order, so ids and places stay valid for its other users.
void DownloadListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= download_column::Count) {
        return;
    }
    // This must come before the persistent indexes are read, as views may save their selection as
    // such indexes in answer to it.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> placesBefore;
    placesBefore.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        // The store place is noted because it survives the sort while the row does not. Afterwards
        // m_rowOf gives the new row: an index on row 0 that showed place 2 moves to wherever place
        // 2 now stands.
        placesBefore.push_back(m_order[static_cast<std::size_t>(index.row())]);
    }
    std::stable_sort(
        m_order.begin(), m_order.end(), [this, column, order](std::uint32_t a, std::uint32_t b) {
            // Descending swaps the two arguments instead of negating the result. Negation would
            // make equal rows come before each other, which std::stable_sort does not allow;
            // swapped, equal rows keep their order both ways.
            return order == Qt::AscendingOrder ? DownloadRowLess(m_rows[a], m_rows[b], column)
                                               : DownloadRowLess(m_rows[b], m_rows[a], column);
        });
    RowsFromOrder();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        after.push_back(index(static_cast<int>(m_rowOf[placesBefore[static_cast<std::size_t>(i)]]),
                              before[i].column()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
