// Capture-file parsing throughput on one core, statistics over 10 million
// frames, and memory held per captured frame.
#include "analysis/fps_stats.hpp"
#include "analysis/frame_figures.hpp"
#include "frames/capture_parser.hpp"
#include "frames/frame_source.hpp"
#include "random_frames.hpp"

#include "common/fs.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace lorvane::fps_monitor;

// The real capture's rows repeated to about `bytes`.
std::string capture_of_size(std::size_t bytes) {
    const std::string file = lorvane::read_file(LORVANE_CAPTURE_FIXTURE).value_or("");
    const std::size_t body = file.find('\n') + 1;
    std::string text = file;
    while (text.size() < bytes) {
        text.append(file, body);
    }
    return text;
}

void parse_capture(benchmark::State& state) {
    const std::string text = capture_of_size(8 << 20);
    constexpr std::size_t chunk = 64 * 1024; // the reader's read size
    std::vector<float> frames;
    for (auto _ : state) {
        CaptureParser parser(state.range(0) != 0 ? "FarCryNewDawn.exe" : "");
        frames.clear();
        for (std::size_t at = 0; at < text.size(); at += chunk) {
            parser.feed(std::string_view(text).substr(at, chunk), frames);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(parse_capture)->ArgName("filter")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

using bench::random_frames;
using bench::statistics_frames;

void statistics(benchmark::State& state) {
    const auto frames = random_frames(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_fps_stats("g.exe", frames, 1.0));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(statistics)->Arg(statistics_frames)->Unit(benchmark::kMillisecond);

// Everything a capture is reduced to when it stops: the five figures and the rest.
void all_figures(benchmark::State& state) {
    const auto frames = random_frames(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_fps_stats("g.exe", frames, 1.0));
        benchmark::DoNotOptimize(lorvane::analysis::compute_frame_figures(frames));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(all_figures)->Arg(statistics_frames)->Unit(benchmark::kMillisecond);

// A capture grows by one reader batch per pass; what its frame store holds per frame.
void memory_per_frame(benchmark::State& state) {
    const auto frames_total = static_cast<std::size_t>(state.range(0));
    const std::vector<float> batch(72, 16.6f); // about 500 ms of a 144 Hz game
    double bytes_per_frame = 0;
    for (auto _ : state) {
        std::vector<float> store;
        while (store.size() < frames_total) {
            lorvane::fps_monitor::append_frames(store, batch);
        }
        bytes_per_frame = static_cast<double>(store.capacity() * sizeof(float)) / static_cast<double>(store.size());
        benchmark::DoNotOptimize(store.data());
    }
    state.counters["bytes_per_frame"] = bytes_per_frame;
}
BENCHMARK(memory_per_frame)->Arg(518'400)->Arg(10'000'000)->Unit(benchmark::kMillisecond); // 1 h at 144 fps; 10 M

} // namespace

BENCHMARK_MAIN();
