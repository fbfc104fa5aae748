// SPDX-License-Identifier: MIT
// Search figures: parsing and listing a 100-video reply, the 200th search against the 1st, a
// search with a long download history against none,
// sorting and clearing 100,000 rows, and the memory a listed row costs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QDir>
#include <QWidget>
#include <ctime>
#include "bench/proc_status.h"
#include "download/download_manager.h"
#include "download/download_store.h"
#include "platform/embedded.h"
#include "platform/files.h"
#include "search/links_backend.h"
#include "search/list_sorting.h"
#include "search/reply_parser.h"
#include "search/search_filters.h"
#include "shell/link_intake.h"
#include "shell/main_window.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "tests/local_service.h"
#include "tests/window_helpers.h"

namespace {

std::string Reply(int first, int count)
{
    std::string xml = "<?xml version=\"1.0\"?><ut_response status=\"ok\"><video_list><total>" +
                      std::to_string(count) + "</total>";
    for (int i = first; i < first + count; ++i) {
        const std::string id = "vid" + std::to_string(i);
        xml += "<video><author>someone</author><id>" + id + "</id><title>Title number " +
               std::to_string(i * 7919 % 100003) + "</title><length_seconds>" +
               std::to_string(i * 37 % 5000) + "</length_seconds><rating_avg>" +
               std::to_string(i % 5) + "." + std::to_string(i * 13 % 100) +
               "</rating_avg><rating_count>12</rating_count><description>A video about "
               "things, long enough to look like a real description of a real video.</description>"
               "<view_count>1234</view_count><upload_time>" +
               std::to_string(1100000000 + (i * 104729LL) % 1000000000) +
               "</upload_time><tags>one two three</tags><url>http://127.0.0.1/watch?v=" + id +
               "</url><thumbnail_url>http://127.0.0.1/thumb/" + id + ".jpg</thumbnail_url></video>";
    }
    return xml + "</video_list></ut_response>";
}

/// A session and its main window, shown.
struct App {
    Session session;
    std::unique_ptr<MainWindow> window;
};

std::unique_ptr<App> MakeApp()
{
    auto app = std::make_unique<App>();
    StartSession(app->session);
    app->window = std::make_unique<MainWindow>(app->session);
    app->window->show();
    return app;
}

/// What a search does with a reply once it has arrived: through "search.xml" into the record
/// store, and new rows into the list.
void ListReply(App& app, const std::string& xml)
{
    const std::string file = app.session.workspace.File("search.xml");
    std::ofstream(file, std::ios::binary) << xml;
    const std::vector<VideoRecord> records = ParseReplyFile(file);
    std::remove(file.c_str());
    app.window->Results().AddRecords(records);
}

void ListRows(App& app, int rows)
{
    for (int s = 0; s < rows / 100; ++s) {
        ListReply(app, Reply(s * 100, 100));
    }
}

void BM_ParseAndList100(benchmark::State& state)
{
    auto app = MakeApp();
    const std::string xml = Reply(0, 100);
    for (auto _ : state) {
        ListReply(*app, xml);
        state.PauseTiming();
        app->window->ClearResults();
        state.ResumeTiming();
    }
    app->session.workspace.Remove();
}
BENCHMARK(BM_ParseAndList100)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The n-th search of 100 new videos: its cost must not grow with the searches before it.
void BM_NthSearch(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto app = MakeApp();
        ListRows(*app, (n - 1) * 100);
        const std::string last = Reply((n - 1) * 100, 100);
        state.ResumeTiming();
        ListReply(*app, last);
        state.PauseTiming();
        app->session.workspace.Remove();
        app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NthSearch)
    ->Arg(1)
    ->Arg(200)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A header click on 100,000 rows, with the window shown and a few rows selected.
void BM_Sort100k(benchmark::State& state)
{
    const int column = static_cast<int>(state.range(0));
    auto app = MakeApp();
    ListRows(*app, 100000);
    for (const int row : {5, 500, 50000}) {
        SelectRow(*app->window, row);
    }
    state.counters["rows"] = RowCount(*app->window);
    for (auto _ : state) {
        app->window->SortResultList(column);
    }
    app->session.workspace.Remove();
}
BENCHMARK(BM_Sort100k)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(6);

/// Korvana (curl_and_draw:0) and curl for the same request plus drawing (1), in turn.
void BesideCurl(benchmark::internal::Benchmark* bench)
{
    bench->Arg(0)
        ->Arg(1)
        ->ArgNames({"curl_and_draw"})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

/// curl fetches the address and throws the answer away; false when it failed.
bool Curl(const std::string& address)
{
    return std::system(("curl -s -o /dev/null '" + address + "'").c_str()) == 0;
}

// Enter to rows drawn for a PeerTube search of 100 videos from the local service, beside what
// curl needs for the same request plus drawing the same rows. Run in turn, one run each time.
void BM_PeerTubeEnterToRows(benchmark::State& state)
{
    const bool withCurl = state.range(0) == 1;
    const std::string catalog = platform::MakePrivateFolder(platform::TempFolder());
    WriteCatalog(catalog, 100);
    LocalService service({"--catalog", catalog});
    auto app = MakeApp();
    app->session.settings.source = "peertube:http://" + service.host();
    QWidget* list = app->window->List();
    const std::string address =
        "http://" + service.host() + "/api/v1/search/videos?search=many&start=0&count=100";
    for (auto _ : state) {
        if (withCurl) {
            // The rows are listed beforehand; only their drawing is counted with curl.
            state.PauseTiming();
            SearchAndWait(*app->window, "many");
            state.ResumeTiming();
            if (!Curl(address)) {
                state.SkipWithError("curl failed");
                break;
            }
            list->repaint();
        } else {
            SearchAndWait(*app->window, "many");
            list->repaint();
        }
        state.PauseTiming();
        if (RowCount(*app->window) != 100) {
            state.SkipWithError("the search did not list 100 rows");
        }
        app->window->ClearResults();
        state.ResumeTiming();
    }
    app->session.workspace.Remove();
    platform::RemoveTree(catalog);
}
BENCHMARK(BM_PeerTubeEnterToRows)->Apply(BesideCurl);

// "More results" for the next 100 of a loopback PeerTube: from the press to the rows drawn,
// beside curl for the same request plus drawing the same rows. Run in turn.
void BM_PeerTubeMoreResults(benchmark::State& state)
{
    const bool withCurl = state.range(0) == 1;
    const std::string catalog = platform::MakePrivateFolder(platform::TempFolder());
    WriteCatalog(catalog, 8000);
    LocalService service({"--catalog", catalog});
    auto app = MakeApp();
    app->session.settings.source = "peertube:http://" + service.host();
    QWidget* list = app->window->List();
    SearchAndWait(*app->window, "many");
    const auto more = [&app] { SearchAfter(*app->window, [&app] { app->window->MoreResults(); }); };
    for (auto _ : state) {
        const int before = RowCount(*app->window);
        if (withCurl) {
            // The page is listed beforehand; only its drawing is counted with curl.
            state.PauseTiming();
            more();
            state.ResumeTiming();
            if (!Curl("http://" + service.host() + "/api/v1/search/videos?search=many&start=" +
                      std::to_string(before) + "&count=100")) {
                state.SkipWithError("curl failed");
                break;
            }
            list->repaint();
        } else {
            more();
            list->repaint();
        }
        if (RowCount(*app->window) != before + 100) {
            state.SkipWithError("more results did not list 100 rows");
            break;
        }
    }
    app->session.workspace.Remove();
    platform::RemoveTree(catalog);
}
BENCHMARK(BM_PeerTubeMoreResults)->Apply(BesideCurl);

// A PeerTube channel's address pasted: from the paste to its first 100 rows drawn, beside curl
// for the same API request plus drawing the same rows. Run in turn, one run each time.
void BM_LinkPasteToRows(benchmark::State& state)
{
    const bool withCurl = state.range(0) == 1;
    LocalService service({"--extra-videos", "100"});
    auto app = MakeApp();
    LinkIntake* intake = app->window->findChild<LinkIntake*>();
    QWidget* list = app->window->List();
    const QString channel = QString::fromStdString("http://" + service.host() + "/c/demo_channel");
    const std::string address = "http://" + service.host() +
                                "/api/v1/video-channels/demo_channel/videos?start=0&count=100"
                                "&sort=-publishedAt";
    const auto paste = [&] { SearchAfter(*app->window, [&] { intake->Take(channel); }); };
    for (auto _ : state) {
        if (withCurl) {
            state.PauseTiming();
            paste();
            state.ResumeTiming();
            if (!Curl(address)) {
                state.SkipWithError("curl failed");
                break;
            }
            list->repaint();
        } else {
            paste();
            list->repaint();
        }
        state.PauseTiming();
        if (RowCount(*app->window) != 100) {
            state.SkipWithError("the paste did not list 100 rows");
        }
        app->window->ClearResults();
        state.ResumeTiming();
    }
    app->session.workspace.Remove();
}
BENCHMARK(BM_LinkPasteToRows)->Apply(BesideCurl);

// A list of 1,000 entries through yt-dlp, flat, whose pages of 100 come one after the other
// from loopback (100 ms each, every page's address told by the one before, as YouTube's lists
// continue; bench/yt_dlp_plugins): its first page as the links source lists it (0), its tenth
// asked of the child that listed the nine before (1), beside yt-dlp --flat-playlist -J of the
// first 100 (2); and the tenth asked afresh, which walks the nine before it again (3).
void BM_LinkFlatPlaylist(benchmark::State& state)
{
    LocalService service({"--extra-videos", "988", "--delay", "0.1"});
    const std::string list = "http://" + service.host() + "/paged/demo_channel";
    const std::string scratch = platform::MakePrivateFolder(platform::TempFolder()) + "/";
    std::ifstream script(std::string(KORVANA_SEARCH_PY), std::ios::binary);
    std::ofstream(scratch + "search.py", std::ios::binary) << script.rdbuf();
    // yt-dlp finds its plugins on Python's path: beside search.py, and in the folder it runs in.
    std::filesystem::create_directories(scratch + "yt_dlp_plugins/extractor");
    std::ifstream plugin(std::string(KORVANA_BENCH_PLUGIN), std::ios::binary);
    std::ofstream(scratch + "yt_dlp_plugins/extractor/korvana_paged.py", std::ios::binary)
        << plugin.rdbuf();
    const LinksBackend links("/usr/bin/python3", "");
    const std::atomic<bool> cancel{false};
    const auto page = [&](std::size_t start) {
        SearchRequest request{list, scratch};
        request.start = start;
        return links.Search(request, cancel).records.size() == 100;
    };
    for (auto _ : state) {
        if (state.range(0) == 2) {
            if (std::system(("cd '" + scratch +
                             "' && /usr/bin/python3 -m yt_dlp -q --flat-playlist -J -I 1:100 '" +
                             list + "' >/dev/null 2>&1")
                                .c_str()) != 0) {
                state.SkipWithError("yt-dlp failed");
                break;
            }
            continue;
        }
        bool whole = true;
        if (state.range(0) == 1) {
            state.PauseTiming();
            for (std::size_t start = 0; start < 900 && whole; start += 100) {
                whole = page(start);
            }
            state.ResumeTiming();
        }
        if (!whole || !page(state.range(0) == 0 ? 0 : 900)) {
            state.SkipWithError("a page did not hold 100 entries");
            break;
        }
    }
    platform::RemoveTree(scratch);
}
BENCHMARK(BM_LinkFlatPlaylist)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgNames({"page10_ytdlp_afresh"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Korvana's own filters over 100,000 listed rows: length over 20 minutes, published this year.
void BM_FilterListed100k(benchmark::State& state)
{
    auto app = MakeApp();
    ListRows(*app, 100000);
    const RecordStore& records = app->window->Results().Records();
    const SearchFilters filters{SearchOrder::Relevance, DurationFilter::Long,
                                PublishedFilter::ThisYear};
    const std::int64_t now = 1100000000 + 1000000000LL;
    std::size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (std::size_t i = 0; i < records.Size(); ++i) {
            kept += PassesOnClient(records.At(i), filters, SearchAbilities{}, now) ? 1 : 0;
        }
        benchmark::DoNotOptimize(kept);
    }
    state.counters["rows"] = static_cast<double>(records.Size());
    state.counters["kept"] = static_cast<double>(kept);
    app->session.workspace.Remove();
}
BENCHMARK(BM_FilterListed100k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same filters and the order Newest on 100,000 received videos, as a source that does
// neither leaves them to Korvana.
void BM_FilterAndOrder100k(benchmark::State& state)
{
    std::vector<VideoRecord> received;
    for (int s = 0; s < 1000; ++s) {
        const std::string file = platform::TempFolder() + "/bench-reply.xml";
        std::ofstream(file, std::ios::binary) << Reply(s * 100, 100);
        for (VideoRecord& record : ParseReplyFile(file)) {
            received.push_back(std::move(record));
        }
        std::remove(file.c_str());
    }
    const SearchFilters filters{SearchOrder::Newest, DurationFilter::Long,
                                PublishedFilter::ThisYear};
    const std::int64_t now = 1100000000 + 1000000000LL;
    std::vector<VideoRecord> records;
    for (auto _ : state) {
        state.PauseTiming();
        records = received;
        state.ResumeTiming();
        ApplyOnClient(records, filters, SearchAbilities{}, now);
        benchmark::DoNotOptimize(records.data());
        state.counters["kept"] = static_cast<double>(records.size());
    }
}
BENCHMARK(BM_FilterAndOrder100k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Clear100k(benchmark::State& state)
{
    auto app = MakeApp();
    for (auto _ : state) {
        state.PauseTiming();
        ListRows(*app, 100000);
        state.ResumeTiming();
        app->window->ClearResults();
    }
    app->session.workspace.Remove();
}
BENCHMARK(BM_Clear100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// A search of 100 new videos, the reply in hand to the rows drawn, in list mode with 10,000
// finished downloads in the history and the archive (history:1) against an empty one (0): each
// drawn row asks whether its video was saved before.
void BM_SearchWithHistory(benchmark::State& state)
{
    const bool history = state.range(0) == 1;
    const std::string list = DownloadListFile();
    QDir().mkpath(QString::fromStdString(platform::FolderPart(list)));
    std::remove(list.c_str());
    std::remove((platform::FolderPart(list) + "archive.txt").c_str());
    if (history) {
        StoredList stored;
        stored.nextId = 10001;
        for (std::uint64_t id = 1; id <= 10000; ++id) {
            DownloadItem item;
            item.id = id;
            item.title = "Finished video number " + std::to_string(id);
            item.source = "api2";
            item.extractor = "Generic";
            item.videoId = "old" + std::to_string(id);
            item.url = "http://127.0.0.1/watch?v=old" + std::to_string(id);
            item.target = "/tmp/saved/Finished video number " + std::to_string(id);
            item.savedPath = item.target + ".mp4";
            item.state = DownloadState::Done;
            item.finishedAt = static_cast<long long>(std::time(nullptr));
            stored.items.push_back(std::move(item));
        }
        if (!DownloadStore(list).Save(stored).written) {
            state.SkipWithError("the list could not be written");
            return;
        }
    }
    auto app = std::make_unique<App>();
    StartSession(app->session);
    app->session.settings.downloads.list = true;
    app->window = std::make_unique<MainWindow>(app->session);
    app->window->show();
    if (app->window->ListDownloads() == nullptr ||
        app->window->ListDownloads()->Items().size() != (history ? 10000U : 0U)) {
        state.SkipWithError("the list mode did not start with its history");
        return;
    }
    QWidget* view = app->window->List();
    const std::string xml = Reply(0, 100);
    for (auto _ : state) {
        ListReply(*app, xml);
        view->repaint();
        state.PauseTiming();
        app->window->ClearResults();
        state.ResumeTiming();
    }
    app->window.reset();
    app->session.workspace.Remove();
    std::remove(list.c_str());
}
BENCHMARK(BM_SearchWithHistory)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"history"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The heap a listed row holds, all told: its record, its row, its known id and the model.
void BM_BytesPerRow(benchmark::State& state)
{
    constexpr int kRows = 100000;
    for (auto _ : state) {
        auto app = MakeApp();
        std::vector<std::string> replies;
        for (int s = 0; s < kRows / 100; ++s) {
            replies.push_back(Reply(s * 100, 100));
        }
        malloc_trim(0);
        // Large blocks come from mmap and are counted apart.
        const auto heap = [] {
            const struct mallinfo2 info = mallinfo2();
            return info.uordblks + info.hblkhd;
        };
        const std::size_t before = heap();
        for (const std::string& xml : replies) {
            ListReply(*app, xml);
        }
        const std::size_t after = heap();
        state.counters["bytes_per_row"] = static_cast<double>(after - before) / kRows;
        state.counters["text_bytes_per_row"] = [&] {
            std::size_t text = 0;
            const RecordStore& records = app->window->Results().Records();
            for (std::size_t i = 0; i < records.Size(); ++i) {
                const RecordView r = records.At(i);
                text += r.id.size() + r.title.size() + r.lengthSeconds.size() + r.ratingAvg.size() +
                        r.uploadTime.size() + r.url.size() + r.thumbnailUrl.size();
            }
            return static_cast<double>(text) / kRows;
        }();
        app->session.workspace.Remove();
    }
}
BENCHMARK(BM_BytesPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string tmp = platform::MakePrivateFolder("/tmp");
    setenv("TMPDIR", tmp.c_str(), 1);
    // The searches' history and settings stay in the run's folder, not the user's.
    setenv("XDG_DATA_HOME", (tmp + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp + "config").c_str(), 1);
    InitApplication(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::RemoveTree(tmp);
    return 0;
}
