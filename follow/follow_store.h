// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/search_filters.h"

/// The ids a follow has seen, oldest first, in one block of bytes (each id's length, then
/// the id): the 50,000 ids of 500 follows cost a megabyte and no allocation each, where as
/// many strings cost three. An empty id, or one of more than kLongestSeenId bytes, is none.
class SeenIds {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        Iterator() = default;
        std::string_view operator*() const { return {m_at + 1, static_cast<unsigned char>(*m_at)}; }
        Iterator& operator++()
        {
            m_at += 1 + static_cast<unsigned char>(*m_at);
            return *this;
        }
        Iterator operator++(int)
        {
            const Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        friend class SeenIds;
        explicit Iterator(const char* at) : m_at(at) {}
        const char* m_at = nullptr;
    };
    using value_type = std::string_view;
    using iterator = Iterator;
    using const_iterator = Iterator;

    static constexpr std::size_t kLongestSeenId = 200;

    SeenIds() = default;
    SeenIds(std::initializer_list<std::string_view> ids)
    {
        for (const std::string_view id : ids) {
            push_back(id);
        }
    }
    template <typename Range>
    explicit SeenIds(const Range& ids)
    {
        for (const auto& id : ids) {
            push_back(id);
        }
    }

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    Iterator begin() const { return Iterator(m_bytes.data()); }
    Iterator end() const { return Iterator(m_bytes.data() + m_bytes.size()); }
    std::string_view front() const { return *begin(); }
    /// Adds the id as the newest.
    void push_back(std::string_view id)
    {
        if (!id.empty() && id.size() <= kLongestSeenId) {
            m_bytes += static_cast<char>(id.size());
            m_bytes += id;
            ++m_count;
        }
    }
    /// Adds the ids of a range as the newest, in one go: the room for them all at once.
    template <typename Range>
    void Append(const Range& ids)
    {
        std::size_t bytes = 0;
        for (const std::string_view id : ids) {
            bytes += id.empty() || id.size() > kLongestSeenId ? 0 : 1 + id.size();
        }
        std::size_t at = m_bytes.size();
        m_bytes.resize(at + bytes);
        for (const std::string_view id : ids) {
            if (!id.empty() && id.size() <= kLongestSeenId) {
                m_bytes[at] = static_cast<char>(id.size());
                id.copy(m_bytes.data() + at + 1, id.size());
                at += 1 + id.size();
                ++m_count;
            }
        }
    }
    /// Drops the oldest count.
    void DropOldest(std::size_t count);
    void clear()
    {
        m_bytes.clear();
        m_count = 0;
    }
    bool operator==(const SeenIds&) const = default;

private:
    std::string m_bytes;
    std::size_t m_count = 0;
};

/// One followed search, channel or playlist: what it asks, what it has seen, how its last
/// check went, and what becomes of its new videos.
struct Follow {
    std::string id;      ///< stable while it is followed
    std::string name;    ///< as the list of follows shows it
    std::string words;   ///< the search's words, or the addresses it lists
    std::string source;  ///< the back-end's stable name ("peertube:https://…", "links")
    SearchFilters filters;
    /// The ids it has seen, oldest first; the oldest go past kMostSeenPerFollow.
    SeenIds seen;
    /// Of them, those found by the last checks and not yet looked at.
    std::vector<std::string> fresh;
    std::int64_t lastCheck = 0;      ///< seconds since the epoch; 0 before the first
    std::int64_t lastFullCheck = 0;  ///< the last check that went through every page
    std::string problem;             ///< why the last check failed; empty when it went well
    /// Only titles that pass count as new (plain words, or a regular expression).
    std::string titleFilter;
    bool titleIsPattern = false;
    /// Where its new videos are downloaded to, and as what; an empty folder for none.
    std::string folder;
    std::string format;
    bool operator==(const Follow&) const = default;
};

inline constexpr std::size_t kMostFollows = 500;
inline constexpr std::size_t kMostSeenPerFollow = 20000;
/// No file of 500 follows with all they may have seen comes near this.
inline constexpr std::size_t kMostFollowsBytes = std::size_t{256} << 20;

/// The follows as their file keeps them (JSON), and back; nothing for a text that is no such
/// file. Reading drops what is out of bounds: follows past kMostFollows, seen ids past the
/// newest kMostSeenPerFollow, ids over 200 characters, a follow without an id or words.
std::string FollowsToJson(const std::vector<Follow>& follows);
std::optional<std::vector<Follow>> FollowsFromJson(std::string_view json);

/// An id for a new follow: one more than the largest number among the follows' ids ("1" for
/// none), so that no id is used twice while the follows it was given to are kept.
std::string FreeFollowId(const std::vector<Follow>& follows);

/// Where the follows are kept: $XDG_DATA_HOME/korvana/follows.json.
std::string FollowsFile();

struct FollowsRead {
    std::vector<Follow> follows;
    /// Where a file that could not be read was set aside (never written over); empty when
    /// it was read, or there was none.
    std::string setAside;
    bool failed = false;  ///< it could not be read, nor set aside: it must not be written
};
/// The follows in the file at path: none when there is no file; a damaged one set aside.
FollowsRead ReadFollows(const std::string& path, long long now);
/// Writes the follows in place of the file at once (a new file that replaces it, the one
/// before kept beside as .old); false with error when it could not.
bool WriteFollows(const std::string& path, const std::vector<Follow>& follows, int& error);
