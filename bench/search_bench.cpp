// SPDX-License-Identifier: MIT
// Search figures: parsing and listing a 100-video reply, the 200th search against the 1st,
// sorting 20,000 rows by each column, and memory with 20,000 rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/proc_status.h"
#include "platform/files.h"
#include "search/clear_results.h"
#include "search/list_sorting.h"
#include "search/reply_parser.h"
#include "shell/app.h"
#include "shell/embedded.h"
#include "shell/ids.h"
#include "shell/main_window.h"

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

std::unique_ptr<App> MakeApp()
{
    auto app = std::make_unique<App>();
    app->text = UiText(Language::English);
    app->workspace.Create(payload::Files(), payload::Block());
    BuildMainWindow(*app);
    return app;
}

void WriteReply(App& app, const std::string& xml)
{
    std::ofstream(app.workspace.File("search.xml"), std::ios::binary) << xml;
}

void BM_ParseAndList100(benchmark::State& state)
{
    auto app = MakeApp();
    WriteReply(*app, Reply(0, 100));
    for (auto _ : state) {
        ParseReply(*app);
        state.PauseTiming();
        ClearResults(*app);
        state.ResumeTiming();
    }
    app->workspace.Remove();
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
        for (int s = 0; s < n - 1; ++s) {
            WriteReply(*app, Reply(s * 100, 100));
            ParseReply(*app);
        }
        WriteReply(*app, Reply((n - 1) * 100, 100));
        state.ResumeTiming();
        ParseReply(*app);
        state.PauseTiming();
        app->workspace.Remove();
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

void BM_Sort20000(benchmark::State& state)
{
    const int column = static_cast<int>(state.range(0));
    auto app = MakeApp();
    for (int s = 0; s < 200; ++s) {
        WriteReply(*app, Reply(s * 100, 100));
        ParseReply(*app);
    }
    state.counters["rows"] = app->toolkit.ListRowCount(id::ResultList);
    state.counters["rss_MB"] = StatusKilobytes("VmRSS") / 1024.0;
    for (auto _ : state) {
        SortResultList(*app, column);
    }
    app->workspace.Remove();
}
BENCHMARK(BM_Sort20000)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string tmp = platform::MakePrivateFolder("/tmp");
    setenv("TMPDIR", tmp.c_str(), 1);
    tk::Toolkit::InitApplication(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::RemoveTree(tmp);
    return 0;
}
