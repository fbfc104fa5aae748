// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/// The seven texts of one video, as received; nothing is converted.
struct VideoRecord {
    std::string id;
    std::string title;
    std::string lengthSeconds;
    std::string ratingAvg;
    std::string uploadTime;
    std::string url;
    std::string thumbnailUrl;
    bool operator==(const VideoRecord&) const = default;
};

/// Every record received since start or the last clearing, in the order received, the same
/// video as often as it came. Looking a video up by its id finds its first record.
class RecordStore final {
public:
    void Append(VideoRecord record);
    /// The first record whose id equals id exactly, or nullptr.
    const VideoRecord* FindById(const std::string& id) const;
    const std::vector<VideoRecord>& Records() const { return m_records; }
    std::size_t Size() const { return m_records.size(); }
    /// Seven texts a record.
    std::size_t TextCount() const { return m_records.size() * 7; }
    bool Empty() const { return m_records.empty(); }
    void Clear();

private:
    std::vector<VideoRecord> m_records;
    std::unordered_map<std::string, std::size_t> m_firstById;
};

/// The ids of the rows in the result list: a video is listed once per search at most.
class KnownIds final {
public:
    bool Contains(const std::string& id) const { return m_ids.count(id) != 0; }
    void Add(const std::string& id) { m_ids.insert(id); }
    std::size_t Size() const { return m_ids.size(); }
    void Clear() { m_ids.clear(); }

private:
    std::unordered_set<std::string> m_ids;
};
