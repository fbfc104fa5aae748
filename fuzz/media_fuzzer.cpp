// SPDX-License-Identifier: MIT
// A downloader's "media" event, anything at all: what Korvana then fetches is a web address,
// and every header it sends is one header line, with no line break that could make another.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/native_transfer.h"
#include "platform/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    std::string why;
    const std::optional<MediaRequest> media = MediaFromEvent(document.object(), why);
    if (!media) {
        if (why.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    if (!platform::IsWebAddress(media->url)) {
        std::abort();
    }
    for (const std::string& line : media->headers) {
        if (line.find_first_of("\r\n") != std::string::npos ||
            line.find(':') == std::string::npos || line.find('\0') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
