// SPDX-License-Identifier: MIT
// The download list's file, anything at all in it. Its rows are read without a whole-file
// document, and the plain ones without QJsonDocument at all; so QJsonDocument is the judge:
// a plain row read quickly holds just what QJsonDocument finds in it, a file it rejects is no
// list, the same JSON written another way reads as the same list, and a list read writes
// back as itself.
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/download_store.h"
#include "download/json_fields.h"

namespace {

std::vector<std::pair<std::string, JsonField>> Sorted(JsonFields fields)
{
    std::sort(fields.members.begin(), fields.members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return fields.members;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    const bool json = error.error == QJsonParseError::NoError;

    if (const std::optional<JsonFields> plain = PlainObjectFields(text)) {
        if (!json || !document.isObject() ||
            Sorted(*plain) != Sorted(FieldsOf(document.object()))) {
            std::abort();
        }
    }

    const ParsedList parsed = ListFromJson(text);
    // Deep nesting is where the pieces and the whole document may differ: QJsonDocument
    // refuses beyond its limit, and a piece is shallower than the file.
    const bool deep =
        std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{') > 500;
    if (!json && !deep && parsed.kind == ParsedList::Kind::List) {
        std::abort();
    }
    if (json && document.isObject()) {
        const ParsedList again =
            ListFromJson(document.toJson(QJsonDocument::Compact).toStdString());
        if (again.kind != parsed.kind || ListToJson(again.list) != ListToJson(parsed.list)) {
            std::abort();
        }
    }
    if (parsed.kind == ParsedList::Kind::List) {
        const ParsedList back = ListFromJson(ListToJson(parsed.list));
        if (back.kind != ParsedList::Kind::List ||
            ListToJson(back.list) != ListToJson(parsed.list)) {
            std::abort();
        }
    }
    return 0;
}
