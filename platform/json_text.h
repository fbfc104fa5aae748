// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <string>
#include <string_view>

namespace platform {

/// The JSON document of a text read from outside, without a copy; a null document for a text
/// that is none.
inline QJsonDocument ParseJson(std::string_view json)
{
    QJsonParseError error{};
    return QJsonDocument::fromJson(
        QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())), &error);
}

/// The text of an object's field; empty when it is missing or no text.
inline std::string JsonText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString().toStdString() : std::string();
}

}  // namespace platform
