// Capture-file parsing throughput on one core, statistics over 10 million
// frames, and memory held per captured frame.
//
// `fps_monitor_bench --write-frames PATH` writes the statistics benchmark's
// frame times (raw native floats) to PATH instead, so a peer can reduce the
// very same values (compare_statistics.sh).
#include "fps_monitor/capture_parser.hpp"
#include "fps_monitor/fps_stats.hpp"

#include "common/fs.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string_view>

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

std::vector<float> random_frames(std::size_t n) {
    std::mt19937 random(1);
    std::lognormal_distribution<float> frame_time(2.8f, 0.3f);
    std::vector<float> frames(n);
    for (auto& f : frames) {
        f = frame_time(random);
    }
    return frames;
}

constexpr std::int64_t statistics_frames = 10'000'000;

void statistics(benchmark::State& state) {
    const auto frames = random_frames(static_cast<std::size_t>(state.range(0)));
    std::vector<float> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = frames; // stop reduces the session's own frames in place
        state.ResumeTiming();
        benchmark::DoNotOptimize(compute_fps_stats("g.exe", work, 1.0));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(statistics)->Arg(statistics_frames)->Unit(benchmark::kMillisecond);

// A capture grows by one reader batch per pass; what its frame store holds per frame.
void memory_per_frame(benchmark::State& state) {
    const auto frames_total = static_cast<std::size_t>(state.range(0));
    const std::vector<float> batch(72, 16.6f); // about 500 ms of a 144 Hz game
    double bytes_per_frame = 0;
    for (auto _ : state) {
        std::vector<float> store;
        while (store.size() < frames_total) {
            store.insert(store.end(), batch.begin(), batch.end());
        }
        bytes_per_frame = static_cast<double>(store.capacity() * sizeof(float)) / static_cast<double>(store.size());
        benchmark::DoNotOptimize(store.data());
    }
    state.counters["bytes_per_frame"] = bytes_per_frame;
}
BENCHMARK(memory_per_frame)->Arg(518'400)->Arg(10'000'000)->Unit(benchmark::kMillisecond); // 1 h at 144 fps; 10 M

bool write_frames(const char* path) {
    const auto frames = random_frames(static_cast<std::size_t>(statistics_frames));
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(frames.data(), sizeof(float), frames.size(), file) == frames.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--write-frames") {
        if (!write_frames(argv[2])) {
            std::perror(argv[2]);
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
