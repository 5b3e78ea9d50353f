// history_bench DIR [RUNS]: the capture store's figures, one line each as
// "measure<TAB>value<TAB>unit" (medians of RUNS runs, default 5):
// save and load of a 1,000,000-frame capture (store and command answer),
// bytes per frame on disk, list_captures with 1,000 saved captures, and the
// chart series of a 1,000,000-frame capture (CPU time: it is pure computation).
#include "analysis/chart_series.hpp"
#include "commands/capture_history.hpp"
#include "history/store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lorvane::history::Capture;
using lorvane::history::CaptureStore;

constexpr std::size_t million = 1'000'000;

Capture capture_of(std::size_t frames, std::uint32_t seed) {
    Capture capture;
    capture.summary.game_name = "Bench Game";
    capture.summary.source = "PresentMon";
    capture.summary.started_at_ms = 1'765'000'000'000 + seed;
    capture.summary.stats.process_name = "bench.exe";
    capture.summary.stats.total_frames = frames;
    capture.summary.hardware = {"CPU", "GPU", "16.0 GB", "OS"};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> ms(4.0F, 30.0F);
    capture.frame_times.resize(frames);
    std::ranges::generate(capture.frame_times, [&] { return ms(random); });
    return capture;
}

double median_ms(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median_cpu_ms(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = thread_cpu_ms();
        body();
        times.push_back(thread_cpu_ms() - start);
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

void print(const char* measure, double value, const char* unit) {
    std::printf("%s\t%.3f\t%s\n", measure, value, unit);
}

template <typename T> T need(std::expected<T, std::string> value) {
    if (!value) {
        std::fprintf(stderr, "history_bench: %s\n", value.error().c_str());
        std::exit(1);
    }
    return std::move(*value);
}

void measure_one_capture(const fs::path& dir, int runs) {
    const fs::path db = dir / "one" / "history.sqlite3";
    auto store = need(CaptureStore::open(db));
    const Capture capture = capture_of(million, 1);
    std::int64_t id = 0;
    print("save, 1,000,000 frames", median_ms(runs, [&] { id = need(store.save(capture)); }), "ms");
    print("load, 1,000,000 frames", median_ms(runs, [&] { (void)need(store.get(id)); }), "ms");
    // One capture alone in a file, the log folded in at close: bytes per frame.
    const fs::path single = dir / "single" / "history.sqlite3";
    (void)need(need(CaptureStore::open(single)).save(capture));
    print("file size per frame", static_cast<double>(fs::file_size(single)) / million, "bytes");

    lorvane::CaptureHistory history(
        {.database_path = [db] { return std::expected<fs::path, std::string>(db); }, .hardware = {}});
    print("get_capture answer, 1,000,000 frames", median_ms(runs, [&] { (void)need(history.get(id)); }), "ms");
}

void measure_chart(int runs) {
    const Capture capture = capture_of(million, 3);
    std::size_t points = 0;
    print("chart series, 1,000,000 frames (CPU)",
          median_cpu_ms(
              runs,
              [&] {
                  points =
                      lorvane::history::reduce_for_chart(capture.frame_times, lorvane::history::chart_buckets).t.size();
              }),
          "ms");
    if (points == 0 || points > 2 * lorvane::history::chart_buckets) {
        std::fprintf(stderr, "history_bench: the chart series has %zu points\n", points);
        std::exit(1);
    }
}

void measure_list(const fs::path& dir, int runs) {
    const fs::path db = dir / "many" / "history.sqlite3";
    {
        auto store = need(CaptureStore::open(db));
        for (std::uint32_t i = 0; i < 1000; ++i) {
            (void)need(store.save(capture_of(3600, i))); // a minute at 60 fps each
        }
    }
    lorvane::CaptureHistory history(
        {.database_path = [db] { return std::expected<fs::path, std::string>(db); }, .hardware = {}});
    (void)need(history.list()); // opens the store
    print("list_captures, 1,000 captures", median_ms(runs, [&] { (void)need(history.list()); }), "ms");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: history_bench DIR [RUNS]\n", stderr);
        return 2;
    }
    const fs::path dir = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    measure_one_capture(dir, runs);
    measure_chart(runs);
    measure_list(dir, runs);
    return 0;
}
