// SPDX-License-Identifier: MIT
#include "follow/follow_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <type_traits>
#include <unordered_set>

#include "download/download_store.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kLongestId = 200;
constexpr std::size_t kLongestText = 4000;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

template <typename Ids>
QJsonArray IdsArray(const Ids& ids)
{
    QJsonArray array;
    for (const std::string_view id : ids) {
        array.append(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
    }
    return array;
}

/// Reads the follows file straight into its follows, with no document in between: a file
/// of 500 follows and 50,000 seen ids is read at start in a few milliseconds and costs little
/// more memory than its follows. It takes what Qt's JSON parser takes (UTF-8 checked, nothing
/// after the value, at most 1024 levels deep; as leniently as it, in numbers and escapes) and
/// reads each field as a JSON document's object gives it (a field of another type is an empty
/// one, the last of two fields of one name counts): the file means what it meant.
class FollowsReader final {
public:
    explicit FollowsReader(std::string_view text) : m_at(text.data()), m_end(m_at + text.size())
    {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            m_at += 3;
        }
    }

    std::optional<std::vector<Follow>> Read()
    {
        std::vector<Follow> follows;
        bool listed = false;
        Blank();
        if (!Peek('{')) {
            return std::nullopt;
        }
        ++m_depth;
        const bool whole = Members([&](std::string_view key) {
            if (key != "follows") {
                return Skip();
            }
            follows.clear();
            listed = Peek('[');
            return listed ? Follows(follows) : Skip();
        });
        Blank();
        if (!whole || m_at != m_end || !listed) {
            return std::nullopt;
        }
        return follows;
    }

private:
    static constexpr int kDeepest = 1024;

    void Blank()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r')) {
            ++m_at;
        }
    }

    bool Peek(char c)
    {
        Blank();
        return m_at != m_end && *m_at == c;
    }

    bool Take(char c)
    {
        if (!Peek(c)) {
            return false;
        }
        ++m_at;
        return true;
    }

    bool Literal(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() ||
            std::string_view(m_at, word.size()) != word) {
            return false;
        }
        m_at += word.size();
        return true;
    }

    /// The members of the object at hand ('{' next): onMember reads each value.
    template <typename OnMember>
    bool Members(const OnMember& onMember)
    {
        ++m_at;
        if (Take('}')) {
            return true;
        }
        std::string key;
        do {
            if (!Peek('"') || !String(&key, 64, true) || !Take(':') || !onMember(key)) {
                return false;
            }
        } while (Take(','));
        return Take('}');
    }

    /// The elements of the array at hand ('[' next): onElement reads each.
    template <typename OnElement>
    bool Elements(const OnElement& onElement)
    {
        ++m_at;
        if (Take(']')) {
            return true;
        }
        do {
            Blank();
            if (!onElement()) {
                return false;
            }
        } while (Take(','));
        return Take(']');
    }

    bool Nested(bool (FollowsReader::*read)())
    {
        if (++m_depth > kDeepest) {
            return false;
        }
        const bool done = (this->*read)();
        --m_depth;
        return done;
    }

    /// Any value, read and left.
    bool Skip()
    {
        Blank();
        if (m_at == m_end) {
            return false;
        }
        switch (*m_at) {
            case '{':
                return Nested(&FollowsReader::SkipObject);
            case '[':
                return Nested(&FollowsReader::SkipArray);
            case '"':
                return String(nullptr, 0);
            case 't':
                return Literal("true");
            case 'f':
                return Literal("false");
            case 'n':
                return Literal("null");
            default: {
                double ignored = 0;
                return Number(ignored);
            }
        }
    }

    bool SkipObject()
    {
        return Members([this](std::string_view) { return Skip(); });
    }

    bool SkipArray()
    {
        return Elements([this] { return Skip(); });
    }

    /// A number, as Qt's JSON parser takes one: the grammar's with digits after a point or
    /// an exponent left optional, and then a double's text that is whole and in range.
    bool Number(double& value)
    {
        const char* start = m_at;
        const auto digits = [this] {
            while (m_at != m_end && *m_at >= '0' && *m_at <= '9') {
                ++m_at;
            }
        };
        if (m_at != m_end && *m_at == '-') {
            ++m_at;
        }
        if (m_at != m_end && *m_at == '0') {
            ++m_at;
        } else {
            digits();
        }
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            digits();
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-')) {
                ++m_at;
            }
            digits();
        }
        // A number beyond a double's range makes no JSON text a parser takes.
        const auto [end, problem] = std::from_chars(start, m_at, value);
        return problem == std::errc() && end == m_at;
    }

    static void AppendCode(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0U | (code >> 6U));
            out += static_cast<char>(0x80U | (code & 0x3FU));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0U | (code >> 12U));
            out += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
            out += static_cast<char>(0x80U | (code & 0x3FU));
        } else {
            out += static_cast<char>(0xF0U | (code >> 18U));
            out += static_cast<char>(0x80U | ((code >> 12U) & 0x3FU));
            out += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
            out += static_cast<char>(0x80U | (code & 0x3FU));
        }
    }

    bool Hex4(std::uint32_t& code)
    {
        if (m_end - m_at < 4) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_at++;
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    /// One character of a string at m_at (past an escape or a UTF-8 sequence), or false for
    /// one that no JSON text may hold.
    bool Character(std::uint32_t& code)
    {
        const auto c = static_cast<unsigned char>(*m_at++);
        if (c == '\\') {
            if (m_at == m_end) {
                return false;
            }
            switch (*m_at++) {
                case '"':
                    code = '"';
                    return true;
                case '\\':
                    code = '\\';
                    return true;
                case '/':
                    code = '/';
                    return true;
                case 'b':
                    code = '\b';
                    return true;
                case 'f':
                    code = '\f';
                    return true;
                case 'n':
                    code = '\n';
                    return true;
                case 'r':
                    code = '\r';
                    return true;
                case 't':
                    code = '\t';
                    return true;
                case 'u':
                    break;
                default:
                    // Any other character escaped is itself, as Qt's parser has it.
                    code = static_cast<unsigned char>(m_at[-1]);
                    return true;
            }
            if (!Hex4(code)) {
                return false;
            }
            if (code >= 0xD800 && code <= 0xDBFF && m_end - m_at >= 6 && m_at[0] == '\\' &&
                m_at[1] == 'u') {
                const char* back = m_at;
                m_at += 2;
                std::uint32_t low = 0;
                if (Hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10U) + (low - 0xDC00);
                    return true;
                }
                m_at = back;
            }
            if (code >= 0xD800 && code <= 0xDFFF) {
                code = '?';  // a half of a pair alone, as Qt's UTF-8 has it
            }
            return true;
        }
        if (c < 0x80) {  // control characters too, as Qt's parser takes them
            code = c;
            return true;
        }
        const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 1
                                   : c >= 0xE0 && c <= 0xEF ? 2
                                   : c >= 0xF0 && c <= 0xF4 ? 3
                                                            : 0;
        if (length == 0 || static_cast<std::size_t>(m_end - m_at) < length) {
            return false;
        }
        code = c & (length == 1 ? 0x1FU : length == 2 ? 0x0FU : 0x07U);
        for (std::size_t i = 0; i < length; ++i) {
            const auto next = static_cast<unsigned char>(*m_at++);
            if ((next & 0xC0U) != 0x80U) {
                return false;
            }
            code = (code << 6U) | (next & 0x3FU);
        }
        const std::uint32_t least = length == 1 ? 0x80 : length == 2 ? 0x800 : 0x10000;
        return code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    }

    /// The string at hand ('"' next) into out (none: read and left), cut to the first
    /// mostUnits UTF-16 units as a QString's left() cuts it; 0 for no cut. A value (not a
    /// key) is read as Qt's UTF-8 text.
    bool String(std::string* out, std::size_t mostUnits, bool isKey = false)
    {
        ++m_at;
        if (out != nullptr) {
            out->clear();
        }
        // Most strings are plain ASCII: taken whole.
        const char* start = m_at;
        while (m_at != m_end && *m_at != '"' && *m_at != '\\' &&
               static_cast<unsigned char>(*m_at) >= 0x20 &&
               static_cast<unsigned char>(*m_at) < 0x80) {
            ++m_at;
        }
        if (m_at != m_end && *m_at == '"') {
            if (out != nullptr) {
                const auto length = static_cast<std::size_t>(m_at - start);
                out->assign(start, mostUnits == 0 ? length : std::min(length, mostUnits));
            }
            ++m_at;
            return true;
        }
        // Qt reads a value without escapes as UTF-8 text, and so drops a BOM it starts with.
        const std::string_view rest(m_at, static_cast<std::size_t>(m_end - m_at));
        if (!isKey && m_at == start && rest.substr(0, 3) == "\xEF\xBB\xBF" &&
            rest.find('\\') >= rest.find('"')) {
            m_at += 3;
            start = m_at;
        }
        std::size_t units = static_cast<std::size_t>(m_at - start);
        if (out != nullptr) {
            out->assign(start, mostUnits == 0 ? units : std::min(units, mostUnits));
        }
        while (m_at != m_end && *m_at != '"') {
            std::uint32_t code = 0;
            if (!Character(code)) {
                return false;
            }
            units += code >= 0x10000 ? 2 : 1;
            if (out != nullptr && (mostUnits == 0 || units <= mostUnits)) {
                AppendCode(*out, code);
            } else if (out != nullptr && units == mostUnits + 1 && code >= 0x10000) {
                *out += '?';  // the cut falls inside the pair: its first half alone is left
            }
        }
        if (m_at == m_end) {
            return false;
        }
        ++m_at;
        return true;
    }

    bool Text(std::string& out, std::size_t mostUnits = kLongestText)
    {
        if (Peek('"')) {
            return String(&out, mostUnits);
        }
        out.clear();
        return Skip();
    }

    bool Seconds(std::int64_t& out)
    {
        Blank();
        out = 0;
        if (m_at == m_end || (*m_at != '-' && (*m_at < '0' || *m_at > '9'))) {
            return Skip();
        }
        double value = 0;
        if (!Number(value)) {
            return false;
        }
        out = value > 0 && value < 1e13 ? static_cast<std::int64_t>(value) : 0;
        return true;
    }

    bool Flag(bool& out)
    {
        Blank();
        out = m_at != m_end && *m_at == 't';
        return Skip();
    }

    /// The ids of an array, each once and none too long, the newest most kept; any other
    /// value gives none.
    template <typename Ids>
    bool ReadIds(Ids& out)
    {
        out.clear();
        if (!Peek('[')) {
            return Skip();
        }
        if (++m_depth > kDeepest) {
            return false;
        }
        m_ids.clear();
        m_decoded.clear();
        const bool read = Elements([this] {
            if (!Peek('"')) {
                m_ids.emplace_back();
                return Skip();
            }
            return IdText();
        });
        --m_depth;
        if (!read) {
            return false;
        }
        Keep();
        if constexpr (std::is_same_v<Ids, SeenIds>) {
            m_order.clear();
            for (auto i = m_kept.rbegin(); i != m_kept.rend(); ++i) {
                m_order.push_back(m_ids[*i]);
            }
            out.Append(m_order);
        } else {
            out.reserve(m_kept.size());
            for (auto i = m_kept.rbegin(); i != m_kept.rend(); ++i) {
                out.emplace_back(m_ids[*i]);
            }
        }
        return true;
    }

    /// An id ('"' next) as a view: of the file's own bytes for a plain one, as most are, or
    /// of its decoded text.
    bool IdText()
    {
        const char* start = m_at + 1;
        const char* at = start;
        // Eight bytes at a time up to the first that is a quote, a backslash, a control
        // character or past ASCII (the lowest byte each test marks is a true one).
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        while (m_end - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            const std::uint64_t quote = word ^ (kOnes * '"');
            const std::uint64_t slash = word ^ (kOnes * '\\');
            const std::uint64_t odd =
                (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                 ((slash - kOnes) & ~slash) | word) &
                kHighs;
            if (odd != 0) {
                at += static_cast<unsigned>(std::countr_zero(odd)) / 8;
                break;
            }
            at += 8;
        }
        while (at != m_end && *at != '"' && *at != '\\' &&
               static_cast<unsigned char>(*at) >= 0x20 && static_cast<unsigned char>(*at) < 0x80) {
            ++at;
        }
        if (at != m_end && *at == '"') {
            m_ids.emplace_back(start, static_cast<std::size_t>(at - start));
            m_at = at + 1;
            return true;
        }
        std::string& decoded = m_decoded.emplace_back();
        if (!String(&decoded, 0)) {
            return false;
        }
        m_ids.emplace_back(decoded);
        return true;
    }

    /// Of the ids read, from the newest back: each once, no empty or overlong one, the newest
    /// kMostSeenPerFollow, into m_kept newest first. A small open table of their places tells
    /// repeats.
    void Keep()
    {
        std::size_t slots = 16;
        while (slots < 2 * m_ids.size()) {
            slots *= 2;
        }
        // A slot holds the upper half of its id's hash and its place plus one; 0 is free.
        m_table.assign(slots, 0);
        m_kept.clear();
        for (std::size_t i = m_ids.size(); i-- > 0 && m_kept.size() < kMostSeenPerFollow;) {
            const std::string_view id = m_ids[i];
            if (id.empty() || id.size() > kLongestId) {
                continue;
            }
            const std::uint64_t hash = HashOf(id);
            const std::uint64_t mark = hash & 0xFFFFFFFF00000000ULL;
            std::size_t slot = hash & (slots - 1);
            bool repeat = false;
            for (; m_table[slot] != 0; slot = (slot + 1) & (slots - 1)) {
                const std::uint64_t entry = m_table[slot];
                if ((entry & 0xFFFFFFFF00000000ULL) == mark &&
                    m_ids[(entry & 0xFFFFFFFFULL) - 1] == id) {
                    repeat = true;
                    break;
                }
            }
            if (!repeat) {
                m_table[slot] = mark | (i + 1);
                m_kept.push_back(static_cast<std::uint32_t>(i));
            }
        }
    }

    /// A hash of every byte of an id, eight at a time.
    static std::uint64_t HashOf(std::string_view id)
    {
        constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
        std::uint64_t hash = id.size() * kMultiplier;
        for (std::size_t at = 0; at + 8 < id.size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, id.data() + at, sizeof word);
            hash = (hash ^ word) * kMultiplier;
            hash ^= hash >> 32U;
        }
        // The last eight bytes, over those before where they overlap; a short id byte by byte.
        std::uint64_t tail = 0;
        if (id.size() >= 8) {
            std::memcpy(&tail, id.data() + id.size() - 8, sizeof tail);
        } else {
            for (const char c : id) {
                tail = (tail << 8U) | static_cast<unsigned char>(c);
            }
        }
        hash = (hash ^ tail) * kMultiplier;
        return hash ^ (hash >> 29U);
    }

    /// One follow's object, or a follow of nothing for any other value.
    bool ReadFollow(Follow& follow)
    {
        if (!Peek('{')) {
            return Skip();
        }
        if (++m_depth > kDeepest) {
            return false;
        }
        std::string order;
        std::string duration;
        std::string published;
        const bool read = Members([&](std::string_view key) {
            if (key == "id")
                return Text(follow.id, kLongestId);
            if (key == "words")
                return Text(follow.words);
            if (key == "name")
                return Text(follow.name);
            if (key == "source")
                return Text(follow.source);
            if (key == "order")
                return Text(order);
            if (key == "duration")
                return Text(duration);
            if (key == "published")
                return Text(published);
            if (key == "seen")
                return ReadIds(follow.seen);
            if (key == "new")
                return ReadIds(follow.fresh);
            if (key == "lastCheck")
                return Seconds(follow.lastCheck);
            if (key == "lastFullCheck")
                return Seconds(follow.lastFullCheck);
            if (key == "problem")
                return Text(follow.problem);
            if (key == "title")
                return Text(follow.titleFilter);
            if (key == "titleIsPattern")
                return Flag(follow.titleIsPattern);
            if (key == "folder")
                return Text(follow.folder);
            if (key == "format")
                return Text(follow.format, 20);
            return Skip();
        });
        --m_depth;
        follow.filters = FiltersFromWords(order, duration, published);
        return read;
    }

    bool Follows(std::vector<Follow>& follows)
    {
        if (++m_depth > kDeepest) {
            return false;
        }
        std::unordered_set<std::string> ids;
        const bool read = Elements([&] {
            if (follows.size() >= kMostFollows) {
                return Skip();  // past the bound, but the file must still be whole
            }
            Follow follow;
            if (!ReadFollow(follow)) {
                return false;
            }
            if (!follow.id.empty() && !follow.words.empty() && ids.insert(follow.id).second) {
                follows.push_back(std::move(follow));
            }
            return true;
        });
        --m_depth;
        return read;
    }

    const char* m_at;
    const char* m_end;
    int m_depth = 0;
    // Kept from one array of ids to the next: a file's many arrays reuse their room.
    std::vector<std::string_view> m_ids;  // of the text, or of m_decoded
    std::deque<std::string> m_decoded;    // where each stays while more are added
    std::vector<std::uint64_t> m_table;
    std::vector<std::string_view> m_order;
    std::vector<std::uint32_t> m_kept;
};

/// The follows of the file at path, its bytes mapped rather than copied: a large file costs
/// no first touch of as many fresh pages, which at start takes longer than reading it. Never
/// through a symbolic link; nothing for a file that cannot be read.
std::optional<std::vector<Follow>> ReadMapped(const std::string& path)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (QFileInfo(file).isSymLink()) {
        return std::nullopt;
    }
    // A path Qt cannot name, or a file it cannot map, is read as bytes.
    const qint64 size = file.open(QIODevice::ReadOnly) ? file.size() : 0;
    uchar* bytes = size > 0 ? file.map(0, size) : nullptr;
    if (bytes == nullptr) {
        return FollowsFromJson(platform::ReadFileTail(path, kMostFollowsBytes));
    }
    auto follows = FollowsFromJson(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)));
    file.unmap(bytes);
    return follows;
}

}  // namespace

std::string FollowsToJson(const std::vector<Follow>& follows)
{
    QJsonArray list;
    for (const Follow& follow : follows) {
        QJsonObject o;
        o[QStringLiteral("id")] = Q(follow.id);
        o[QStringLiteral("name")] = Q(follow.name);
        o[QStringLiteral("words")] = Q(follow.words);
        o[QStringLiteral("source")] = Q(follow.source);
        o[QStringLiteral("order")] = Q(std::string(WordOf(follow.filters.order)));
        o[QStringLiteral("duration")] = Q(std::string(WordOf(follow.filters.duration)));
        o[QStringLiteral("published")] = Q(std::string(WordOf(follow.filters.published)));
        o[QStringLiteral("seen")] = IdsArray(follow.seen);
        o[QStringLiteral("new")] = IdsArray(follow.fresh);
        o[QStringLiteral("lastCheck")] = static_cast<double>(follow.lastCheck);
        o[QStringLiteral("lastFullCheck")] = static_cast<double>(follow.lastFullCheck);
        o[QStringLiteral("problem")] = Q(follow.problem);
        o[QStringLiteral("title")] = Q(follow.titleFilter);
        o[QStringLiteral("titleIsPattern")] = follow.titleIsPattern;
        o[QStringLiteral("folder")] = Q(follow.folder);
        o[QStringLiteral("format")] = Q(follow.format);
        list.append(o);
    }
    QJsonObject file;
    file[QStringLiteral("version")] = 1;
    file[QStringLiteral("follows")] = list;
    return QJsonDocument(file).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<std::vector<Follow>> FollowsFromJson(std::string_view json)
{
    return FollowsReader(json).Read();
}

void SeenIds::DropOldest(std::size_t count)
{
    auto at = begin();
    for (std::size_t i = 0; i < count && at != end(); ++i, --m_count) {
        ++at;
    }
    m_bytes.erase(0, static_cast<std::size_t>(at.m_at - m_bytes.data()));
}

std::string FreeFollowId(const std::vector<Follow>& follows)
{
    // An id past 2^63 is left alone: every id made here stays below it, so none is met.
    constexpr std::uint64_t kLargest = std::uint64_t{1} << 63U;
    std::uint64_t largest = 0;
    for (const Follow& follow : follows) {
        std::uint64_t value = 0;
        const char* end = follow.id.data() + follow.id.size();
        const auto [at, problem] = std::from_chars(follow.id.data(), end, value);
        if (problem == std::errc() && at == end && value < kLargest) {
            largest = std::max(largest, value);
        }
    }
    return std::to_string(largest + 1);
}

std::string FollowsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
           "/korvana/follows.json";
}

FollowsRead ReadFollows(const std::string& path, long long now)
{
    FollowsRead read;
    const long long size = platform::FileSize(path);
    if (size < 0 && !platform::PathExists(path)) {
        return read;  // none yet
    }
    if (size >= 0 && static_cast<std::size_t>(size) <= kMostFollowsBytes) {
        if (auto follows = ReadMapped(path)) {
            read.follows = std::move(*follows);
            return read;
        }
    }
    // Damaged, or larger than any file of follows: moved out of the way, never written over.
    const std::string base = AsideName(path, now);
    for (int n = 0; n < 100 && read.setAside.empty(); ++n) {
        const std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
        int error = 0;
        if (platform::MoveNoReplace(path, aside, error) == platform::MoveOutcome::Moved) {
            read.setAside = aside;
        } else if (error != 0 && error != EEXIST) {
            break;
        }
    }
    read.failed = read.setAside.empty();
    return read;
}

bool WriteFollows(const std::string& path, const std::vector<Follow>& follows, int& error)
{
    platform::MakeFolder(platform::FolderPart(path), true);
    return WriteListFile(path, FollowsToJson(follows), error);
}
