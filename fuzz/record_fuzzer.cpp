// SPDX-License-Identifier: MIT
// A PeerTube video's record and its captions, anything an instance may send: a file chosen is
// a web address with a picture, the cap chooses none above it while one under it fits, and
// the finish is a JSON object whose addresses are web addresses.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/peertube_direct.h"
#include "platform/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<SubtitleOffer> offers = ParsePeerTubeCaptions(text, "https://tube.example");
    for (const SubtitleOffer& offer : offers) {
        if (!platform::IsWebAddress(offer.url) || offer.language.empty() || offer.kind.empty()) {
            std::abort();
        }
    }
    const std::optional<PeerTubeRecord> record = ParsePeerTubeRecord(text, "https://tube.example");
    if (!record) {
        return 0;
    }
    if (!record->cover.empty() && !platform::IsWebAddress(record->cover)) {
        std::abort();
    }
    for (const int cap : {0, 360, 720, 1080}) {
        std::string why;
        const std::optional<PeerTubeFile> file = ChooseMpeg4File(*record, cap, why);
        if (!file) {
            if (why.empty()) {
                std::abort();
            }
            continue;
        }
        if (!platform::IsWebAddress(file->url) || file->resolution <= 0 || file->video == false ||
            file->audio == false) {
            std::abort();
        }
        if (cap > 0 && file->resolution > cap) {
            for (const PeerTubeFile& other : record->files) {
                if (other.url == file->url) {
                    continue;
                }
                // Above the cap only when nothing fits under it.
                std::string again;
                PeerTubeRecord under = *record;
                under.files = {other};
                const auto alone = ChooseMpeg4File(under, cap, again);
                if (alone && alone->resolution <= cap) {
                    std::abort();
                }
            }
        }
        const std::string plan =
            FinishPlanOf(*record, offers, MediaExtras{{"en", "de"}, false, false, true},
                         "https://tube.example/w/x", "x");
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(plan));
        if (plan.empty() || !document.isObject()) {
            std::abort();  // the title is always asked for here
        }
        for (const auto& track : document.object().value(QStringLiteral("subtitles")).toArray()) {
            if (!platform::IsWebAddress(
                    track.toObject().value(QStringLiteral("url")).toString().toStdString())) {
                std::abort();
            }
        }
    }
    return 0;
}
