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

// The sensors of a game sampled every frame, as `lorvane-cli launch` starts one: MangoHud 0.8's
// thirteen columns, four of them changing on most frames (CPU and GPU load as whole percents,
// RAM and the process's memory as GiB with decimals), the rest every 500 ms or slower, as in
// the real vkcube log of tests/fixtures/capture.
std::vector<lorvane::fps_monitor::SensorSeries> sensors_of(std::size_t frames, double fps) {
    using lorvane::fps_monitor::SensorTrack;
    std::vector<SensorTrack> tracks;
    for (const char* key : {"cpu_load", "gpu_load", "ram_used", "process_rss", "cpu_power", "cpu_temp", "gpu_temp",
                            "gpu_core_clock", "gpu_mem_clock", "gpu_vram_used", "gpu_power", "swap_used", "cpu_mhz"}) {
        tracks.emplace_back(key, "");
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> percent(0, 100);
    std::uniform_real_distribution<float> jitter(-0.01F, 0.01F);
    float ram = 6.5F;
    float rss = 1.2F;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto secs = static_cast<float>(static_cast<double>(i) / fps);
        const auto tick = static_cast<int>(secs * 2); // 500 ms
        tracks[0].add(secs, static_cast<float>(percent(random)));
        tracks[1].add(secs, static_cast<float>(90 + percent(random) / 10));
        ram += jitter(random);
        rss += jitter(random) / 10;
        tracks[2].add(secs, ram);
        tracks[3].add(secs, rss);
        for (std::size_t s = 4; s < tracks.size(); ++s) {
            // Each slower sensor on its own beat: every 500 ms to every 3 s.
            const auto beat = static_cast<int>(s % 6) + 1;
            tracks[s].add(secs, static_cast<float>(40 + s + static_cast<std::size_t>((tick / beat) % 7)));
        }
    }
    std::vector<lorvane::fps_monitor::SensorSeries> out;
    for (const auto& track : tracks) {
        out.push_back(track.finish(static_cast<double>(frames) / fps));
    }
    return out;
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
    for (const double fps : {144.0, 60.0}) {
        Capture sensed = capture;
        sensed.sensors = sensors_of(million, fps);
        const fs::path file = dir / ("sensed-" + std::to_string(static_cast<int>(fps))) / "history.sqlite3";
        (void)need(need(CaptureStore::open(file)).save(sensed));
        const std::string name = "file size per frame, with sensors sampled every frame at " +
                                 std::to_string(static_cast<int>(fps)) + " fps";
        print(name.c_str(), static_cast<double>(fs::file_size(file)) / million, "bytes");
    }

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
