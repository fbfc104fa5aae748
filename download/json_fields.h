// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A JSON number as a whole count: one beyond what a count can hold (a damaged file's 1e35, a
/// downloader's 1e308) is the largest there is, and NaN is 0: never an undefined conversion.
long long WholeNumber(double value);

/// One member of a JSON object, as the download list reads its rows.
struct JsonField {
    enum class Kind { String, Number, Bool, Other };  ///< Other: null, an object, an array
    Kind kind = Kind::Other;
    std::string text;  ///< of a string, in UTF-8
    double number = 0;
    bool flag = false;

    bool operator==(const JsonField&) const = default;
};

/// The members of a JSON object in the order written; a repeated key counts with its last.
struct JsonFields {
    std::vector<std::pair<std::string, JsonField>> members;

    const JsonField* Find(std::string_view key) const;
    /// The string under key; empty when it is no string, as QJsonValue::toString gives.
    std::string Text(std::string_view key) const;
    /// The same, moved out of the members: for reading each once.
    std::string Take(std::string_view key);
    /// The number under key, or fallback when it is none.
    double Number(std::string_view key, double fallback = 0) const;
    bool Flag(std::string_view key) const;
};

/// Reads text, which must be one JSON object of plain members (strings, numbers, booleans),
/// without a QJsonDocument: a list of ten thousand rows is read that many times faster.
/// Nothing when it holds what this reading leaves to QJsonDocument: anything nested, null, a
/// number that is no plain integer, a surrogate escape, a control character, a malformed
/// byte, or no JSON at all. So it never judges a text JSON that QJsonDocument would not.
std::optional<JsonFields> PlainObjectFields(std::string_view text);

/// The same members from a parsed object.
JsonFields FieldsOf(const QJsonObject& object);
