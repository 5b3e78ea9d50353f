// Concurrency soak. Two modes:
//   lorvane_soak concurrent SECONDS  the game watcher, captures started and
//       stopped in loops (through the dispatcher and through a Capturer of
//       its own), a stand-in game coming and going, and commands called from
//       another thread as fast as they answer; meant for the ThreadSanitizer build.
//   lorvane_soak cycles COUNT        COUNT start/stop cycles of one Capturer;
//       threads, open descriptors and child processes must be back where they began.
// Prints its figures; exits 1 when anything failed or leaked.
#include "soak_support.hpp"

#include "capture/capturer.hpp"
#include "capture/presentmon/presentmon_source.hpp"
#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "common/events.hpp"
#include "game_detect/watcher.hpp"
#include "history/history.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace lorvane::soak {
namespace {

using namespace std::chrono_literals;
using fps_monitor::Capturer;

struct Tally {
    std::atomic<long> captures{0};
    std::atomic<long> frames{0};
    std::atomic<long> commands{0};
    std::atomic<long> events{0};
    std::atomic<long> games{0};
    std::atomic<long> forced_ends{0};
    std::atomic<long> failures{0};

    // Failures are recorded rather than thrown, so a loop can carry on and show whether more
    // follow. One is enough to make report return false; run_cycles gives up at ten.
    void fail(const std::string& what) {
        ++failures;
        std::fprintf(stderr, "soak: %s\n", what.c_str());
    }
};

class CountingSink final : public EventSink {
public:
    explicit CountingSink(Tally& tally) : m_tally(tally) {}
    // Runs on the watcher's thread. The event's name and content are dropped, since the soak needs
    // just the proof that events arrive.
    bool emit(std::string_view, const Json&) noexcept override {
        ++m_tally.events;
        return true;
    }

private:
    // Borrowed, so the Tally has to outlive the sink and the watcher thread that uses it.
    Tally& m_tally;
};

// Short waits so one cycle costs milliseconds, not the product's half second.
fps_monitor::CaptureOptions quick_options(const std::filesystem::path& folder) {
    // Program and captures both live under the given folder, so two capturers with different
    // folders can run side by side without sharing files.
    return {.start_source = fps_monitor::presentmon_source({.program_dir = folder,
                                                            .capture_root = folder / "captures",
                                                            .poll_interval = 5ms,
                                                            .early_exit_window = 1ms,
                                                            .stop_grace = 2000ms})};
}

// One capture: started, given time to run, stopped; the stale pid file of a
// forcibly ended double removed.
void capture_cycle(Capturer& capturer, const std::filesystem::path& folder, Tally& tally) {
    // A failed start leaves nothing to stop, so the cycle ends here and is not counted as a
    // capture.
    if (auto started = capturer.start("soak.exe"); !started) {
        tally.fail("start failed: " + started.error());
        return;
    }
    // No return here: the capture did start, and it still has to be stopped before the next cycle
    // can start another.
    if (!wait_for_capture(folder, 5s)) {
        tally.fail("the PresentMon double did not start its capture");
    }
    auto stats = capturer.stop();
    if (!stats) {
        tally.fail("stop failed: " + stats.error());
    } else {
        tally.frames += static_cast<long>(stats->total_frames);
    }
    // Counts captures that were started, including those whose stop failed.
    ++tally.captures;
    if (remove_stale_pid_file(folder)) {
        ++tally.forced_ends;
    }
}

void dispatcher_captures(const Dispatcher& dispatcher, const std::filesystem::path& folder, Tally& tally,
                         std::stop_token stop) {
    // The stop request is looked at between captures, so a capture that was started gets its stop
    // command before the thread ends.
    while (!stop.stop_requested()) {
        const auto started = dispatcher.dispatch("start_fps_monitor", Json{{"processName", "soak.exe"}});
        // An empty result means that no command of that name was handled; a result that is not ok
        // carries the error in its text.
        if (!started || !started->ok) {
            tally.fail("start_fps_monitor: " + (started ? started->text : "not handled"));
            continue;
        }
        (void)wait_for_capture(folder, 5s);
        std::this_thread::sleep_for(50ms); // some frames for the reader
        const auto stopped = dispatcher.dispatch("stop_fps_monitor", Json::object());
        if (!stopped || !stopped->ok) {
            tally.fail("stop_fps_monitor: " + (stopped ? stopped->text : "not handled"));
        } else {
            // The command answers in JSON text, so the frame count is taken from its total_frames
            // field, where capture_cycle reads it from the returned struct.
            tally.frames += Json::parse(stopped->text).at("total_frames").get<long>();
        }
        ++tally.captures;
        if (remove_stale_pid_file(folder)) {
            ++tally.forced_ends;
        }
    }
}

// Also polls the Capturer that another thread is starting and stopping at the same moment, which
// gives ThreadSanitizer overlapping reads and writes to check.
void call_commands(const Dispatcher& dispatcher, const Capturer& capturer, Tally& tally, std::stop_token stop) {
    constexpr std::array<const char*, 5> names = {"get_fps_status", "get_known_games", "scan_running_games",
                                                  "detect_hardware", "get_cpu_info"};
    while (!stop.stop_requested()) {
        for (const char* name : names) {
            const auto answer = dispatcher.dispatch(name, Json::object());
            if (!answer || !answer->ok) {
                tally.fail(std::string(name) + ": " + (answer ? answer->text : "not handled"));
            }
            (void)capturer.frames_so_far();
            (void)capturer.is_running();
            ++tally.commands;
        }
    }
}

// A program in a Steam library folder, run for a moment again and again, so
// the watcher announces a game starting and exiting.
void stand_in_games(const std::filesystem::path& game, Tally& tally, std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto child = fps_monitor::launch_process({game, {"0.3"}, game.parent_path()});
        if (!child) {
            tally.fail("cannot start the stand-in game: " + child.error().text());
            return;
        }
        // Far longer than the 0.3 s run; a child that is still there by then is killed so that it
        // does not outlive the loop.
        if (!(*child)->wait_for(5s)) {
            (*child)->kill();
        }
        ++tally.games;
        game_detect::sleep_unless_stopped(200ms, stop);
    }
}

std::filesystem::path install_stand_in_game(const Workspace& workspace) {
    const auto game = workspace.path() / "Steam" / "steamapps" / "common" / "Soak Game" / "soakgame";
    std::filesystem::create_directories(game.parent_path());
    // A copy, not a symlink: /proc/PID/exe resolves links, so a linked program would show up under
    // its real path outside the Steam folder.
    std::filesystem::copy_file("/bin/sleep", game);
    return game;
}

bool report(const char* mode, const Tally& tally, const ResourceCounts& before, const ResourceCounts& after) {
    std::printf("%s: captures %ld (frames %ld, forced ends %ld), commands %ld, watcher events %ld, stand-in games %ld, "
                "failures %ld\n",
                mode, tally.captures.load(), tally.frames.load(), tally.forced_ends.load(), tally.commands.load(),
                tally.events.load(), tally.games.load(), tally.failures.load());
    std::printf("before: %s\nafter:  %s\n", describe(before).c_str(), describe(after).c_str());
    // The counts must match exactly, so a resource that went missing fails the run just as a
    // leaked one does.
    const bool ok = tally.failures == 0 && before == after;
    std::printf("%s: %s\n", mode, ok ? "ok" : "FAILED");
    return ok;
}

bool run_concurrent(std::chrono::seconds duration) {
    const Workspace workspace;
    workspace.use_replay(100000, 2000);
    const auto dispatcher_folder = workspace.capture_folder("dispatcher");
    const auto monitor_folder = workspace.capture_folder("capturer");
    const auto game = install_stand_in_game(workspace);
    Tally tally;
    std::thread([] {}).join(); // a sanitizer's own thread starts with the first one
    // Taken before the history, dispatcher, capturer and threads exist. The block below destroys
    // them all again, so the count after it should equal this one.
    const auto before = count_resources();
    {
        // Its captures are saved in a history of the workspace's own.
        const auto history = std::make_shared<CaptureHistory>(CaptureHistory::Options{
            .database_path =
                [&] { return std::expected<std::filesystem::path, std::string>(workspace.path() / "history.sqlite3"); },
            .hardware =
                [] {
                    // Fixed text, so that saving a capture does not depend on this machine's
                    // hardware.
                    return history::HardwareSummary{"soak", "soak", "soak", "soak"};
                }});
        const Dispatcher dispatcher = make_dispatcher(quick_options(dispatcher_folder), history);
        Capturer capturer(quick_options(monitor_folder));
        CountingSink sink(tally);
        // The threads are declared after the objects they use by reference. At the end of the
        // block they are destroyed first, in reverse order, and a jthread's destructor requests a
        // stop and joins; moving one above the dispatcher, capturer or sink would let it use a
        // destroyed object.
        std::jthread watcher([&](std::stop_token stop) {
            game_detect::run_game_watcher(sink, stop, game_detect::scan_running_games,
                                          game_detect::sleep_unless_stopped, 50ms);
        });
        std::jthread games([&](std::stop_token stop) { stand_in_games(game, tally, stop); });
        std::jthread via_dispatcher(
            [&](std::stop_token stop) { dispatcher_captures(dispatcher, dispatcher_folder, tally, stop); });
        std::jthread direct([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                capture_cycle(capturer, monitor_folder, tally);
            }
        });
        std::jthread commands([&](std::stop_token stop) { call_commands(dispatcher, capturer, tally, stop); });
        // The main thread just waits; leaving the block is what stops the load.
        std::this_thread::sleep_for(duration);
    }
    std::filesystem::current_path(workspace.path());
    // Loops that hang or never get going could finish with no failure and matching counts, so zero
    // progress is itself a failure. Captures from both capture loops are added together here.
    if (tally.captures == 0 || tally.commands == 0 || tally.events == 0) {
        tally.fail("a loop made no progress");
    }
    return report("concurrent", tally, before, count_resources());
}

bool run_cycles(long cycles) {
    const Workspace workspace;
    workspace.use_replay(1000, 20000);
    const auto folder = workspace.capture_folder("capturer");
    Tally tally;
    // Created before the first count and still alive at the last, so whatever the Capturer itself
    // holds is in both and just the cycles' leftovers show as a difference.
    Capturer capturer(quick_options(folder));
    const auto before = count_resources();
    const auto started = std::chrono::steady_clock::now();
    for (long i = 1; i <= cycles && tally.failures < 10; ++i) {
        capture_cycle(capturer, folder, tally);
        if (i % 1000 == 0) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            std::printf("  %ld cycles, %.1f s, %s\n", i, elapsed.count(), describe(count_resources()).c_str());
            std::fflush(stdout);
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // Divides by captures started, not cycles asked for: 2,000 captures in 10 s print 5.0 ms each.
    // The minimum of 1 avoids dividing by zero when every start failed.
    std::printf("%ld cycles in %.1f s (%.1f ms each)\n", tally.captures.load(), elapsed.count(),
                1000.0 * elapsed.count() / static_cast<double>(std::max(tally.captures.load(), 1L)));
    return report("cycles", tally, before, count_resources());
}

int usage() {
    std::fputs("usage: lorvane_soak concurrent SECONDS | lorvane_soak cycles COUNT\n", stderr);
    return 2;
}

} // namespace
} // namespace lorvane::soak

int main(int argc, char** argv) {
    if (argc != 3) {
        return lorvane::soak::usage();
    }
    const std::string mode = argv[1];
    // Text without a leading number gives 0 and is rejected below together with negative amounts.
    const long amount = std::strtol(argv[2], nullptr, 10);
    if (amount <= 0) {
        return lorvane::soak::usage();
    }
    // Line buffering makes progress lines appear as they are printed even when the output goes to
    // a file or pipe. It has to be set before anything is written to stdout.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (mode == "concurrent") {
        return lorvane::soak::run_concurrent(std::chrono::seconds(amount)) ? 0 : 1;
    }
    if (mode == "cycles") {
        return lorvane::soak::run_cycles(amount) ? 0 : 1;
    }
    return lorvane::soak::usage();
}
