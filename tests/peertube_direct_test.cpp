// SPDX-License-Identifier: MIT
// A PeerTube video read from its instance's record: which file an MPEG-4 download takes under
// a cap, what the finished file gets, and what each answer of the instance makes of the row;
// over recorded records (skipped where they are absent) and small stand-ins.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "download/download_list.h"
#include "download/peertube_direct.h"
#include "tests/test_files.h"

namespace {

std::string Fixture(const std::string& name)
{
    return ReadAll(std::string(KORVANA_FIXTURES) + "/" + name);
}

QJsonObject Object(const std::string& json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

/// A record with these files (JSON objects, written out), otherwise plain.
std::string RecordWith(const std::string& files, const std::string& more = {})
{
    return R"({"name": "V", "uuid": "v1", )" + more + R"("files": [)" + files +
           R"(], "streamingPlaylists": []})";
}

/// A file as PeerTube 6.3 and later describe one: its sides, and that it has picture and sound.
std::string File(int width, int height, const std::string& url, const std::string& more = {},
                 bool audio = true)
{
    return R"({"resolution": {"id": )" + std::to_string(std::min(width, height)) +
           R"(}, "width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
           R"(, "hasVideo": true, "hasAudio": )" + (audio ? "true" : "false") +
           R"(, "fileUrl": ")" + url + R"(")" + more + "}";
}

std::string Chosen(const std::string& json, int cap)
{
    const std::optional<PeerTubeRecord> record = ParsePeerTubeRecord(json, "https://h");
    if (!record) {
        return "no record";
    }
    std::string why;
    const std::optional<PeerTubeFile> file = ChooseMpeg4File(*record, cap, why);
    return file ? file->url : "none: " + why;
}

}  // namespace

// Two real instances: one that serves only its streaming playlists' files, one that serves
// plain files beside them (the plain ones are larger, and yt-dlp takes the larger of equals).
TEST(PeerTubeDirect, RecordedRecordsGiveTheFileTheDownloaderWouldTake)
{
    const std::string frama = Fixture("framatube-video-9c9de5e8.json");
    const std::string cpy = Fixture("peertube-cpy-re-video-d2a5ec78.json");
    if (frama.empty() || cpy.empty()) {
        GTEST_SKIP() << "recorded records not found at " << KORVANA_FIXTURES;
    }
    const std::string hls =
        "https://framatube.org/static/streaming-playlists/hls/"
        "9c9de5e8-0a1e-484a-b099-e80766180a6d/"
        "9c9de5e8-0a1e-484a-b099-e80766180a6d-";
    const std::string web =
        "https://peertube.cpy.re/static/web-videos/d2a5ec78-5f85-4090-8ec5-dc1102e022ea-";
    const struct {
        const std::string& record;
        int cap;
        std::string url;
    } cases[] = {
        {frama, 0, hls + "1080-fragmented.mp4"},
        {frama, 720, hls + "720-fragmented.mp4"},
        {frama, 480, hls + "480-fragmented.mp4"},
        {frama, 360, hls + "360-fragmented.mp4"},
        {cpy, 0, web + "1080.mp4"},
        {cpy, 2160, web + "1080.mp4"},
        {cpy, 720, web + "720.mp4"},
        {cpy, 480, web + "480.mp4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Chosen(c.record, c.cap), c.url) << c.cap;
    }

    const std::optional<PeerTubeRecord> record =
        ParsePeerTubeRecord(frama, "https://framatube.org");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "What is PeerTube?");
    EXPECT_EQ(record->uploader, "Framasoft");
    EXPECT_EQ(record->uploadDate, "20181001");
    EXPECT_EQ(record->cover,
              "https://framatube.org/lazy-static/previews/"
              "9c9de5e8-0a1e-484a-b099-e80766180a6d.jpg");
    EXPECT_EQ(record->files.size(), 5U);
    std::string why;
    const std::optional<PeerTubeFile> file = ChooseMpeg4File(*record, 0, why);
    ASSERT_TRUE(file);
    const std::string watch =
        "https://framatube.org/videos/watch/9c9de5e8-0a1e-484a-b099-e80766180a6d";
    const QJsonObject plan = Object(
        FinishPlanOf(*record, {}, MediaExtras{}, watch, "9c9de5e8-0a1e-484a-b099-e80766180a6d"));
    const QJsonObject meta = plan.value(QStringLiteral("meta")).toObject();
    EXPECT_EQ(meta.value(QStringLiteral("title")).toString(), QStringLiteral("What is PeerTube?"));
    EXPECT_EQ(meta.value(QStringLiteral("uploader")).toString(), QStringLiteral("Framasoft"));
    EXPECT_EQ(meta.value(QStringLiteral("upload_date")).toString(), QStringLiteral("20181001"));
    EXPECT_EQ(meta.value(QStringLiteral("webpage_url")).toString().toStdString(), watch);
    EXPECT_EQ(meta.value(QStringLiteral("description")).toString().size(), 813);
    EXPECT_EQ(plan.value(QStringLiteral("cover")).toString().toStdString(), record->cover);
    EXPECT_FALSE(plan.contains(QStringLiteral("subtitles")));
}

TEST(PeerTubeDirect, TheCapTheShorterSideAndTheTiesChooseAsTheDownloaderDoes)
{
    const std::string a1080 = File(1920, 1080, "https://h/1080.mp4");
    const std::string a720 = File(1280, 720, "https://h/720.mp4");
    const std::string a480 = File(854, 480, "https://h/480.mp4");
    const struct {
        const char* what;
        std::string record;
        int cap;
        std::string chosen;
    } cases[] = {
        {"the highest under the cap", RecordWith(a480 + "," + a1080 + "," + a720), 720,
         "https://h/720.mp4"},
        {"none under the cap: the lowest above it", RecordWith(a1080 + "," + a720), 480,
         "https://h/720.mp4"},
        {"a vertical video counts by its width",
         RecordWith(File(1080, 1920, "https://h/v1080.mp4") + "," +
                    File(720, 1280, "https://h/v720.mp4")),
         1080, "https://h/v1080.mp4"},
        {"of one resolution the higher frame rate",
         RecordWith(File(1280, 720, "https://h/25.mp4", R"(, "fps": 25)") + "," +
                    File(1280, 720, "https://h/50.mp4", R"(, "fps": 50)")),
         0, "https://h/50.mp4"},
        {"of one resolution and rate the larger file",
         RecordWith(File(1280, 720, "https://h/small.mp4", R"(, "size": 10)") + "," +
                    File(1280, 720, "https://h/large.mp4", R"(, "size": 20)")),
         0, "https://h/large.mp4"},
        {"only MPEG-4: a higher WebM is passed over",
         RecordWith(File(1920, 1080, "https://h/1080.webm") + "," + a720), 0, "https://h/720.mp4"},
        {"the download address where the file address is none",
         RecordWith(R"({"resolution": {"id": 360}, "fileUrl": "javascript:x", )"
                    R"("fileDownloadUrl": "https://h/d360.mp4?x=1"})"),
         0, "https://h/d360.mp4?x=1"},
        {"an old record's resolution alone",
         RecordWith(R"({"resolution": {"id": 480}, "fileUrl": "https://h/old.mp4"})"), 0,
         "https://h/old.mp4"},
        {"a streaming playlist's file",
         R"({"name": "V", "files": [], "streamingPlaylists": [{"files": [)" + a480 + "]}]}", 0,
         "https://h/480.mp4"},
        {"sound alone beside the pictures: merged by the downloader",
         RecordWith(a720 + R"(, {"resolution": {"id": 0}, "fileUrl": "https://h/0.mp4"})"), 0,
         "none: its picture and sound come apart"},
        {"a picture without its sound", RecordWith(File(1280, 720, "https://h/720.mp4", "", false)),
         0, "none: its picture and sound come apart"},
        {"a live stream", RecordWith(a720, R"("isLive": true, )"), 0, "none: a live stream"},
        {"no MPEG-4 file", RecordWith(File(1280, 720, "https://h/720.webm")), 0,
         "none: no plain MPEG-4 file"},
        {"no files", RecordWith(""), 0, "none: no plain MPEG-4 file"},
        {"a search answer is no record", R"({"total": 1, "data": [{"name": "V"}]})", 0,
         "no record"},
        {"a name without files is no record", R"({"name": "V"})", 0, "no record"},
        {"an error answer", R"({"error": "Video not found", "status": 404})", 0, "no record"},
        {"no JSON", "<html>", 0, "no record"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Chosen(c.record, c.cap), c.chosen) << c.what;
    }
}

// PeerTube's captions are the video's own subtitles: each language asked takes its own file
// before its regional forms, as download.py's subtitle_tracks takes a site's.
TEST(PeerTubeDirect, TheFinishPlanTakesWhatTheSettingsAskOfTheRecord)
{
    const std::vector<SubtitleOffer> offers = ParsePeerTubeCaptions(
        R"({"total": 5, "data": [
            {"language": {"id": "en-US"}, "captionPath": "/lazy-static/video-captions/us.vtt"},
            {"language": {"id": "en"}, "fileUrl": "https://cdn/en.vtt", "captionPath": "/x.vtt"},
            {"language": {"id": "pt-BR"}, "captionPath": "/lazy-static/video-captions/br.vtt"},
            {"language": {"id": "../de"}, "captionPath": "/de.vtt"},
            {"language": {"id": "fr"}, "captionPath": "/fr.txt"},
            {"captionPath": "/none.vtt"}]})",
        "https://h");
    EXPECT_EQ(offers, (std::vector<SubtitleOffer>{
                          {"en-US", "https://h/lazy-static/video-captions/us.vtt", "vtt"},
                          {"en", "https://cdn/en.vtt", "vtt"},
                          {"pt-BR", "https://h/lazy-static/video-captions/br.vtt", "vtt"},
                          {"en", "https://h/none.vtt", "vtt"}}));
    EXPECT_TRUE(ParsePeerTubeCaptions("[]", "https://h").empty());

    const std::optional<PeerTubeRecord> record = ParsePeerTubeRecord(
        RecordWith(
            File(1280, 720, "https://h/720.mp4"),
            R"("account": {"displayName": "A"}, "publishedAt": "2020-12-31T23:30:00-02:00", )"
            R"("thumbnailPath": "/thumb.jpg", )"),
        "https://h");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->uploadDate, "20210101") << "the date in UTC";
    EXPECT_EQ(record->cover, "https://h/thumb.jpg") << "the thumbnail where it has no preview";
    const struct {
        const char* what;
        MediaExtras extras;
        std::string plan;
    } cases[] = {
        {"nothing asked: no plan, no downloader", {{}, false, false, false}, ""},
        {"subtitles beside, the language's own before its regional form",
         {{"en", "pt", "de"}, false, true, false},
         R"({"subtitles":[{"ext":"vtt","lang":"en","url":"https://cdn/en.vtt"},)"
         R"({"ext":"vtt","lang":"pt-BR","url":"https://h/lazy-static/video-captions/br.vtt"}],)"
         R"("subtitles_beside":true})"},
        {"a regional form when the language has no own file",
         {{"pt", "pt-BR"}, false, false, false},
         R"({"subtitles":[{"ext":"vtt","lang":"pt-BR",)"
         R"("url":"https://h/lazy-static/video-captions/br.vtt"}],"subtitles_beside":false})"},
        {"no subtitle of the languages asked", {{"ja"}, false, false, false}, ""},
        {"the title and its fellows",
         {{}, false, false, true},
         R"({"cover":"https://h/thumb.jpg","meta":{"id":"v1","title":"V","upload_date":"20210101",)"
         R"("uploader":"A","webpage_url":"https://h/w/v1"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FinishPlanOf(*record, offers, c.extras, "https://h/w/v1", "v1"), c.plan)
            << c.what;
    }
    // A description is cut as Python counts its characters: one beyond the plane is one.
    std::string description;
    for (int i = 0; i < 5001; ++i) {
        description += "\xF0\x9F\x8E\xA5";  // U+1F3A5
    }
    PeerTubeRecord longer = *record;
    longer.description = description;
    const QString cut = Object(FinishPlanOf(longer, {}, {}, "", ""))
                            .value(QStringLiteral("meta"))
                            .toObject()
                            .value(QStringLiteral("description"))
                            .toString();
    EXPECT_EQ(cut.toUcs4().size(), 5000);
}

TEST(PeerTubeDirect, EachAnswerOfTheInstanceDecidesTheRow)
{
    using K = PeerTubeLookup::Kind;
    using F = platform::HttpFailure;
    const std::string good = RecordWith(File(1280, 720, "http://127.0.0.1:9/720.mp4"));
    const struct {
        const char* what;
        PeerTubeAnswer answer;
        K kind;
    } cases[] = {
        {"a record with a file that fits", {200, F::None, good}, K::Fetch},
        {"no such video", {404, F::None, R"({"status": 404})"}, K::Gone},
        {"a video gone", {410, F::None, ""}, K::Gone},
        {"the instance fails", {503, F::None, good}, K::AskDownloader},
        {"a private video", {403, F::None, ""}, K::AskDownloader},
        {"no record", {200, F::None, "<html></html>"}, K::AskDownloader},
        {"no file that fits", {200, F::None, RecordWith("")}, K::AskDownloader},
        {"no answer in time", {0, F::TimedOut, ""}, K::AskDownloader},
        {"a record larger than any", {200, F::TooLarge, good}, K::AskDownloader},
    };
    for (const auto& c : cases) {
        const PeerTubeLookup lookup =
            JudgePeerTubeAnswers(c.answer, std::nullopt, "http://127.0.0.1:9/watch?v=v1", "v1", 0,
                                 {{}, false, false, false});
        EXPECT_EQ(lookup.kind, c.kind) << c.what << ": " << lookup.why;
        if (lookup.kind == K::Fetch) {
            EXPECT_EQ(lookup.url, "http://127.0.0.1:9/720.mp4");
            EXPECT_EQ(lookup.finish, "");
            EXPECT_FALSE(lookup.unlabelled) << "the record says it has a picture";
            EXPECT_EQ(lookup.headers.back(), "Accept-Encoding: identity");
        }
    }
    // A record that does not say so: the file is looked at once fetched.
    EXPECT_TRUE(JudgePeerTubeAnswers(
                    {200, F::None,
                     RecordWith(R"({"resolution": {"id": 480}, "fileUrl": "https://h/old.mp4"})")},
                    std::nullopt, "https://h/w/v1", "v1", 0, {{}, false, false, false})
                    .unlabelled);
    // Captions that cannot be had leave the video whole without them.
    const MediaExtras subtitles{{"en"}, false, false, false};
    for (const PeerTubeAnswer& captions :
         {PeerTubeAnswer{500, F::None, ""}, PeerTubeAnswer{0, F::TimedOut, ""},
          PeerTubeAnswer{200, F::None, "nonsense"}}) {
        const PeerTubeLookup lookup = JudgePeerTubeAnswers(
            {200, F::None, good}, captions, "http://127.0.0.1:9/w/v1", "v1", 0, subtitles);
        EXPECT_EQ(lookup.kind, K::Fetch);
        EXPECT_EQ(lookup.finish, "");
    }
    const PeerTubeLookup with = JudgePeerTubeAnswers(
        {200, F::None, good},
        PeerTubeAnswer{200, F::None,
                       R"({"data": [{"language": {"id": "en"}, "captionPath": "/c.vtt"}]})"},
        "http://127.0.0.1:9/w/v1", "v1", 0, subtitles);
    EXPECT_NE(with.finish.find(R"("url":"http://127.0.0.1:9/c.vtt")"), std::string::npos)
        << with.finish;
}

TEST(PeerTubeDirect, OnlyAPlainMpeg4DownloadOfAPeerTubeVideoIsLookedUp)
{
    const struct {
        const char* page;
        const char* id;
        const char* address;
    } addresses[] = {
        {"https://framatube.org/videos/watch/9c9de5e8-0a1e", "9c9de5e8-0a1e",
         "https://framatube.org/api/v1/videos/9c9de5e8-0a1e"},
        {"http://127.0.0.1:8408/watch?v=p0", "p0", "http://127.0.0.1:8408/api/v1/videos/p0"},
        {"https://user:secret@Tube.Example:8443/w/kkGMgK9Z#t=3", "kkGMgK9Z",
         "https://tube.example:8443/api/v1/videos/kkGMgK9Z"},
        {"https://h/w/x", "../../admin", ""},
        {"https://h/w/x", "a?b", ""},
        {"https://h/w/x", "", ""},
        {"ftp://h/w/x", "x", ""},
        {"not an address", "x", ""},
    };
    for (const auto& c : addresses) {
        EXPECT_EQ(PeerTubeRecordAddress(c.page, c.id), c.address) << c.page << " " << c.id;
    }
    EXPECT_EQ(PeerTubeRecordAddress("https://h/w/x", std::string(65, 'a')), "");

    DownloadItem item;
    item.extractor = "PeerTube";
    item.url = "https://framatube.org/w/abc";
    item.videoId = "abc";
    item.format = DownloadFormat::Mp4;
    EXPECT_TRUE(FetchesPeerTubeDirectly(item, true, ""));
    EXPECT_FALSE(FetchesPeerTubeDirectly(item, false, "")) << "Korvana's own transfers off";
    EXPECT_FALSE(FetchesPeerTubeDirectly(item, true, "browser:firefox")) << "cookies chosen";
    DownloadItem other = item;
    other.login = true;
    EXPECT_FALSE(FetchesPeerTubeDirectly(other, true, "")) << "an account";
    for (const DownloadFormat format :
         {DownloadFormat::Flv, DownloadFormat::Mp3, DownloadFormat::Audio}) {
        other = item;
        other.format = format;
        EXPECT_FALSE(FetchesPeerTubeDirectly(other, true, "")) << static_cast<int>(format);
    }
    other = item;
    other.extractor = "Generic";
    EXPECT_FALSE(FetchesPeerTubeDirectly(other, true, ""));
}
