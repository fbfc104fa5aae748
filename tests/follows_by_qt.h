// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "follow/follow_store.h"

/// The follows file as Qt's JSON document reads it, field by field as FollowsFromJson is to
/// read it: what Korvana's own reader of the file is held to.
inline std::optional<std::vector<Follow>> FollowsByQt(std::string_view json)
{
    // A missing key or a value that is no string reads as empty. The cut counts UTF-16 units,
    // before the conversion, so an id cut at 200 units can still be longer than 200 bytes.
    const auto text = [](const QJsonObject& o, const char* key, std::size_t most = 4000) {
        return o.value(QLatin1String(key))
            .toString()
            .left(static_cast<qsizetype>(most))
            .toStdString();
    };
    // A missing or non-numeric value, zero, a negative one and anything from 1e13 up all give 0.
    // The range is checked before the cast because casting a double that does not fit the integer
    // is undefined; a fraction is dropped, so 12.9 gives 12.
    const auto seconds = [](const QJsonObject& o, const char* key) {
        const double value = o.value(QLatin1String(key)).toDouble(0);
        return value > 0 && value < 1e13 ? static_cast<std::int64_t>(value) : std::int64_t{0};
    };
    // Walks from the end so that the cap keeps the last ids of the array, then turns them back
    // into file order. Of a repeated id the last place counts: a, b, a gives b, a. An id over 200
    // bytes is dropped here, not cut.
    const auto ids = [](const QJsonValue& value) {
        const QJsonArray array = value.toArray();
        std::vector<std::string> out;
        std::unordered_set<std::string> known;
        for (qsizetype i = array.size() - 1; i >= 0 && out.size() < kMostSeenPerFollow; --i) {
            std::string id = array.at(i).toString().toStdString();
            if (!id.empty() && id.size() <= 200 && known.insert(id).second) {
                out.push_back(std::move(id));
            }
        }
        std::reverse(out.begin(), out.end());
        return out;
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    // Only a broken document or a missing list gives nullopt; an empty "follows" array gives an
    // empty vector.
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(QLatin1String("follows")).isArray()) {
        return std::nullopt;
    }
    std::vector<Follow> follows;
    std::unordered_set<std::string> known;
    for (const QJsonValue item : document.object().value(QLatin1String("follows")).toArray()) {
        // The cap counts follows kept, so skipped entries use up no place.
        if (follows.size() >= kMostFollows) {
            break;
        }
        // An item that is no object becomes an empty one, and its empty id gets it skipped below.
        const QJsonObject o = item.toObject();
        Follow follow;
        follow.id = text(o, "id", 200);
        follow.words = text(o, "words");
        // The order matters: an id is noted as known only when it has words too, so an entry
        // without words does not block a later one with the same id. Ids are compared after the
        // cut to 200.
        if (follow.id.empty() || follow.words.empty() || !known.insert(follow.id).second) {
            continue;
        }
        follow.name = text(o, "name");
        follow.source = text(o, "source");
        follow.filters =
            FiltersFromWords(text(o, "order"), text(o, "duration"), text(o, "published"));
        for (const std::string& id : ids(o.value(QLatin1String("seen")))) {
            follow.seen.push_back(id);
        }
        follow.fresh = ids(o.value(QLatin1String("new")));
        follow.lastCheck = seconds(o, "lastCheck");
        follow.lastFullCheck = seconds(o, "lastFullCheck");
        follow.problem = text(o, "problem");
        follow.titleFilter = text(o, "title");
        follow.titleIsPattern = o.value(QLatin1String("titleIsPattern")).toBool();
        follow.folder = text(o, "folder");
        follow.format = text(o, "format", 20);
        follows.push_back(std::move(follow));
    }
    return follows;
}
