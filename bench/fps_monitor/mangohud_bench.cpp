// MangoHud figures: reading a 10-minute, 300 fps log (180,000 rows) to its
// figures in this process, and how soon a capture answers after MangoHud says
// "LoggingFinished" (the log read, the statistics computed). The game is a
// fixture /proc tree and a fake control socket that writes the whole log at the
// stop, as MangoHud 0.6.8 does: the most a stop ever has to read.
//
// The parser alone, with the log in memory, is timed as well.
//
//   mangohud_bench ROWS RUNS   prints "log", "analyze", "parse" and "stop" lines
#include "capture/mangohud/mangohud_source.hpp"
#include "frames/capture_file.hpp"
#include "frames/mangohud_log.hpp"
#include "mangohud_fake/fake_mangohud.hpp"

#include "common/fs.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace lorvane::fps_monitor;
using Clock = std::chrono::steady_clock;
constexpr std::size_t parse_piece = 128 * 1024;
using namespace std::string_literals;

// The 0.7-layout fixture's rows repeated to `rows` rows, one section.
std::string log_of_rows(std::size_t rows) {
    const std::string fixture = lorvane::read_file(LORVANE_MANGOHUD_FIXTURE).value_or("");
    const std::size_t body = fixture.find("\nfps,frametime,") + 1;
    const std::size_t first_row = fixture.find('\n', body) + 1;
    std::string text = fixture.substr(0, first_row);
    std::vector<std::string_view> lines;
    for (std::size_t at = first_row; at < fixture.size();) {
        const std::size_t end = fixture.find('\n', at);
        lines.push_back(std::string_view(fixture).substr(at, end - at + 1));
        at = end + 1;
    }
    for (std::size_t i = 0; i < rows; ++i) {
        text += lines[i % lines.size()];
    }
    return text;
}

// Both steps of a start, as Capturer takes them.
SourceStart start_capture(const std::string& name, const MangoHudSourceOptions& options) {
    auto step = mangohud_source(options)(name);
    if (!step) {
        return std::unexpected(std::move(step.error()));
    }
    return (*step)(Replaced{nullptr, [] {}});
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void make_game(const std::filesystem::path& root, const std::string& socket_name) {
    const auto proc = root / "proc/4242";
    std::filesystem::create_directories(proc / "fd");
    std::ofstream(proc / "comm") << "benchgame\n";
    std::ofstream(proc / "maps") << "7f00-7f01 r-xp 0 08:01 12 /usr/lib/mangohud/libMangoHud.so\n";
    std::ofstream(proc / "environ") << "MANGOHUD_CONFIG=output_folder=/logs\0"s;
    std::filesystem::create_symlink("/usr/games/benchgame", proc / "exe");
    std::filesystem::create_symlink("socket:[9001]", proc / "fd/3");
    std::ofstream(root / "proc/net/unix") << "Num RefCount Protocol Flags Type St Inode Path\n"
                                             "0: 00000002 00000000 00010000 0001 01 9001 @"
                                          << socket_name << "\n";
    std::filesystem::create_directories(root / "logs");
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 180'000;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
    const auto root = std::filesystem::temp_directory_path() / ("lorvane-mangohud-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "proc/net");
    const std::string text = log_of_rows(rows);
    const auto log = root / "benchgame_2026-01-02_10-11-12.csv";
    std::ofstream(log, std::ios::binary) << text;
    std::printf("log %zu bytes %zu rows\n", text.size(), rows);

    std::vector<double> analyze_seconds;
    std::vector<double> analyze_cpu;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        const auto figures = analyze_capture_file(log, std::nullopt);
        analyze_cpu.push_back(thread_cpu_seconds() - cpu_start);
        analyze_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!figures || figures->stats.total_frames != rows || figures->sampled) {
            std::fprintf(stderr, "analyze failed\n");
            return 1;
        }
    }
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    std::printf("analyze median %.4f s %.1f MB/s (CPU time %.4f s, %.1f MB/s)\n", median(analyze_seconds),
                megabytes / median(analyze_seconds), median(analyze_cpu), megabytes / median(analyze_cpu));

    // The parser alone, the log already in memory, fed in the file reader's 128 KiB pieces.
    std::vector<double> parse_cpu;
    for (int i = 0; i < runs; ++i) {
        const double cpu_start = thread_cpu_seconds();
        MangoHudLogReader reader;
        for (std::size_t at = 0; at < text.size(); at += parse_piece) {
            reader.feed(std::string_view(text).substr(at, parse_piece));
        }
        reader.finish();
        const auto frames = reader.frames_in_ms();
        parse_cpu.push_back(thread_cpu_seconds() - cpu_start);
        if (frames.frame_times.size() != rows) {
            std::fprintf(stderr, "parse failed\n");
            return 1;
        }
    }
    std::printf("parse median CPU time %.4f s, %.1f MB/s\n", median(parse_cpu), megabytes / median(parse_cpu));

    std::vector<double> stop_ms;
    for (int i = 0; i < runs; ++i) {
        std::atomic<Clock::rep> finished_at{0};
        lorvane::test::FakeMangoHud mangohud({.on_stop = [&] {
            std::ofstream(root / "logs" / ("benchgame_run" + std::to_string(i) + ".csv"), std::ios::binary) << text;
            finished_at = Clock::now().time_since_epoch().count();
            return true;
        }});
        std::filesystem::remove_all(root / "proc/4242");
        make_game(root, mangohud.name());
        // Ten minutes of rows written at a stop right after the start: far past
        // what a capture that short may read, so the cap is lifted here.
        auto source = start_capture("benchgame", {.root = root, .max_log_bytes_per_second = std::uint64_t{1} << 40});
        if (!source) {
            std::fprintf(stderr, "%s\n", source.error().c_str());
            return 1;
        }
        auto frames = (*source)->stop();
        if (!frames || frames->frame_times.size() != rows) {
            std::fprintf(stderr, "stop failed\n");
            return 1;
        }
        const auto stats = compute_fps_stats("benchgame", frames->frame_times, frames->duration_secs.value_or(0));
        const auto answered = Clock::now();
        stop_ms.push_back(
            std::chrono::duration<double, std::milli>(answered - Clock::time_point(Clock::duration(finished_at.load())))
                .count());
        (void)stats;
    }
    std::printf("stop median %.1f ms max %.1f ms\n", median(stop_ms), *std::ranges::max_element(stop_ms));
    std::filesystem::remove_all(root);
    return 0;
}
