// SPDX-License-Identifier: MIT
#include "follow/follow_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <charconv>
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

std::string Text(const QJsonObject& object, const char* key, std::size_t most = kLongestText)
{
    return object.value(QLatin1String(key))
        .toString()
        .left(static_cast<qsizetype>(most))
        .toStdString();
}

std::int64_t Seconds(const QJsonObject& object, const char* key)
{
    const double value = object.value(QLatin1String(key)).toDouble(0);
    return value > 0 && value < 1e13 ? static_cast<std::int64_t>(value) : 0;
}

QJsonArray Ids(const std::vector<std::string>& ids)
{
    QJsonArray array;
    for (const std::string& id : ids) {
        array.append(Q(id));
    }
    return array;
}

/// The ids of an array, each once and none too long, the newest most kept.
std::vector<std::string> IdsOf(const QJsonValue& value, std::size_t most)
{
    const QJsonArray array = value.toArray();
    std::vector<std::string> ids;
    std::unordered_set<std::string> known;
    for (qsizetype i = array.size() - 1; i >= 0 && ids.size() < most; --i) {
        std::string id = array.at(i).toString().toStdString();
        if (!id.empty() && id.size() <= kLongestId && known.insert(id).second) {
            ids.push_back(std::move(id));
        }
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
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
        o[QStringLiteral("seen")] = Ids(follow.seen);
        o[QStringLiteral("new")] = Ids(follow.fresh);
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
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(QLatin1String("follows")).isArray()) {
        return std::nullopt;
    }
    std::vector<Follow> follows;
    std::unordered_set<std::string> ids;
    for (const QJsonValue item : document.object().value(QLatin1String("follows")).toArray()) {
        if (follows.size() >= kMostFollows) {
            break;
        }
        const QJsonObject o = item.toObject();
        Follow follow;
        follow.id = Text(o, "id", kLongestId);
        follow.words = Text(o, "words");
        if (follow.id.empty() || follow.words.empty() || !ids.insert(follow.id).second) {
            continue;
        }
        follow.name = Text(o, "name");
        follow.source = Text(o, "source");
        follow.filters =
            FiltersFromWords(Text(o, "order"), Text(o, "duration"), Text(o, "published"));
        follow.seen = IdsOf(o.value(QLatin1String("seen")), kMostSeenPerFollow);
        follow.fresh = IdsOf(o.value(QLatin1String("new")), kMostSeenPerFollow);
        follow.lastCheck = Seconds(o, "lastCheck");
        follow.lastFullCheck = Seconds(o, "lastFullCheck");
        follow.problem = Text(o, "problem");
        follow.titleFilter = Text(o, "title");
        follow.titleIsPattern = o.value(QLatin1String("titleIsPattern")).toBool();
        follow.folder = Text(o, "folder");
        follow.format = Text(o, "format", 20);
        follows.push_back(std::move(follow));
    }
    return follows;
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
        if (auto follows = FollowsFromJson(platform::ReadFileTail(path, kMostFollowsBytes))) {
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
