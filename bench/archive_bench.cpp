// SPDX-License-Identifier: MIT
// Archive figures against an archive of 100,000 lines, each paired with its reference:
//
//   BM_DownloadedBefore100     "downloaded before" asked through the download list for 100
//                              painted rows (their keys built as the view builds them), half of
//                              them saved before; against BM_SetLookup100, the same 100 looks in
//                              a bare std::unordered_set
//   BM_ReadArchive100k         reading the archive file at start into its set; against
//                              BM_ReadBytes100k, only reading the file's bytes
//
// usage: build/bench/archive_bench --benchmark_repetitions=10
//            --benchmark_report_aggregates_only=true
// Each figure then gives its median and its spread (min and max of the repetitions).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "download/download_archive.h"
#include "download/download_list.h"
#include "download/download_manager.h"
#include "platform/files.h"

namespace {

constexpr int kLines = 100000;
constexpr int kRows = 100;

std::string g_folder;

std::string ArchivePath()
{
    return g_folder + "archive.txt";
}

/// An archive as yt-dlp writes one: "extractor id" a line, of a few extractors.
void WriteArchive()
{
    static const char* const kExtractors[] = {"youtube", "peertube", "dailymotion", "vimeo"};
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        text.append(kExtractors[i % 4]).append(" video").append(std::to_string(i)).append("\n");
    }
    int error = 0;
    platform::WriteSynced(ArchivePath(), text, platform::WriteMode::Replace, error);
}

/// The rows a result page paints: their extractor as the row names it, and their id; every
/// second one was saved before.
std::vector<std::pair<std::string, std::string>> PaintedRows()
{
    static const char* const kNames[] = {"Youtube", "PeerTube", "DailyMotion", "Vimeo"};
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const int video = i % 2 == 0 ? i * 997 : kLines + i;
        rows.emplace_back(kNames[video % 4], "video" + std::to_string(video));
    }
    return rows;
}

void Spread(benchmark::internal::Benchmark* b)
{
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics(
        "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    b->Unit(benchmark::kMicrosecond);
}

void BM_DownloadedBefore100(benchmark::State& state)
{
    DownloadManagerOptions options;
    options.partialRoot = g_folder + "partial/";
    options.archiveFile = ArchivePath();
    DownloadManager manager(options, DownloadListWords{});
    manager.Load();
    const auto rows = PaintedRows();
    int found = 0;
    for (auto _ : state) {
        for (const auto& [extractor, id] : rows) {
            found += manager.DownloadedBefore(ArchiveKey(extractor, id)) ? 1 : 0;
        }
    }
    if (found != static_cast<int>(state.iterations()) * kRows / 2) {
        state.SkipWithError("the archive does not know what it holds");
    }
}
BENCHMARK(BM_DownloadedBefore100)->Apply(Spread);

void BM_SetLookup100(benchmark::State& state)
{
    std::unordered_set<std::string> keys;
    for (int i = 0; i < kLines; ++i) {
        keys.insert("key video" + std::to_string(i));
    }
    std::vector<std::string> asked;
    asked.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        asked.push_back("key video" + std::to_string(i % 2 == 0 ? i * 997 : kLines + i));
    }
    int found = 0;
    for (auto _ : state) {
        for (const std::string& key : asked) {
            found += keys.count(key) > 0 ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SetLookup100)->Apply(Spread);

void BM_ReadArchive100k(benchmark::State& state)
{
    for (auto _ : state) {
        DownloadArchive archive(ArchivePath());
        if (!archive.Load() || archive.Size() != static_cast<std::size_t>(kLines)) {
            state.SkipWithError("the archive was not read whole");
        }
    }
}
BENCHMARK(BM_ReadArchive100k)->Apply(Spread);

void BM_ReadBytes100k(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            platform::ReadFileTail(ArchivePath(), DownloadArchive::kMostBytes));
    }
}
BENCHMARK(BM_ReadBytes100k)->Apply(Spread);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_folder = platform::MakePrivateFolder("/tmp");
    WriteArchive();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::RemoveTree(g_folder);
    return 0;
}
