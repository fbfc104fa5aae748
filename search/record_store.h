// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The seven texts of one video, as received; nothing is converted. Sources other than the
/// tag search also name what the row is (the Type column); empty for the tag search.
struct VideoRecord {
    std::string id;
    std::string title;
    std::string lengthSeconds;
    std::string ratingAvg;
    std::string uploadTime;
    std::string url;
    std::string thumbnailUrl;
    std::string type;
    /// The back-end it came from, by its stable name ("api2", "peertube:https://…",
    /// "youtube"), never a label: a download of the row goes to its own source's extractor,
    /// whatever source is chosen by then. Korvana's own, like the type.
    std::string source = {};
    /// uploadTime is the source's guess from a video's age ("3 weeks ago"), not its date.
    bool dateApproximate = false;
    bool operator==(const VideoRecord&) const = default;
};

/// A record's texts in their order: the seven received ones (as the reply names them), then
/// the type.
inline constexpr std::array<std::string VideoRecord::*, 8> kRecordFields = {
    &VideoRecord::id,           &VideoRecord::title,      &VideoRecord::lengthSeconds,
    &VideoRecord::ratingAvg,    &VideoRecord::uploadTime, &VideoRecord::url,
    &VideoRecord::thumbnailUrl, &VideoRecord::type};

/// A stored record's texts, read in place. Valid until the store is cleared.
struct RecordView {
    std::string_view id;
    std::string_view title;
    std::string_view lengthSeconds;
    std::string_view ratingAvg;
    std::string_view uploadTime;
    std::string_view url;
    std::string_view thumbnailUrl;
    std::string_view type;
    std::string_view source;
    bool dateApproximate = false;
};

/// A record's texts read in place, as the store gives them. Valid while record lives.
inline RecordView ViewOf(const VideoRecord& record)
{
    RecordView view{record.id,           record.title,      record.lengthSeconds,
                    record.ratingAvg,    record.uploadTime, record.url,
                    record.thumbnailUrl, record.type,       record.source};
    view.dateApproximate = record.dateApproximate;
    return view;
}

/// The source a result row came from; a row of none (never from a search) is the chosen one's.
inline std::string SourceOfRecord(const RecordView& record, const std::string& chosen)
{
    return record.source.empty() ? chosen : std::string(record.source);
}

/// Every record received since start or the last clearing, in the order received, the same
/// video as often as it came. A record's texts lie end to end in large blocks, so a record
/// costs its texts and a few offsets, and clearing frees a handful of blocks.
class RecordStore final {
public:
    static constexpr int kFields = static_cast<int>(kRecordFields.size());

    void Append(const VideoRecord& record);
    RecordView At(std::size_t index) const;
    std::string_view Id(std::size_t index) const { return Field(index, 0); }
    std::size_t Size() const { return m_spans.size(); }
    /// The seven received texts a record (the type is Korvana's own).
    std::size_t TextCount() const { return m_spans.size() * 7; }
    bool Empty() const { return m_spans.empty(); }
    void Clear();

private:
    /// Where one record's texts lie: a block, the offset of the first text in it, and where
    /// each text ends, counted from that offset.
    struct Span {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t ends[kFields];
        std::uint32_t source : 31;  ///< in m_sources
        std::uint32_t dateApproximate : 1;
    };
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };

    std::string_view Field(std::size_t index, int field) const;
    char* Reserve(std::size_t bytes, std::uint32_t& block, std::uint32_t& offset);

    std::vector<Block> m_blocks;
    /// The sources of the records, each once (a search brings one): a deque, so that the
    /// views of those held stay valid as more come.
    std::deque<std::string> m_sources;
    std::vector<Span> m_spans;
};

/// The ids of the rows in the result list: a video is listed once per search at most. Holds
/// the index of a record that carries each id and reads the id from the store, so an id is
/// never stored twice.
class KnownIds final {
public:
    bool Contains(const RecordStore& store, std::string_view id) const;
    /// Adds the id of the record at index; nothing when the id is known already.
    void Add(const RecordStore& store, std::uint32_t index);
    std::size_t Size() const { return m_size; }
    void Clear();

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::size_t SlotOf(const RecordStore& store, std::string_view id) const;
    void Grow(const RecordStore& store);

    std::vector<std::uint32_t> m_slots;  // record indices, open addressing, power-of-two size
    std::size_t m_size = 0;
};
