// Capture control never holds up the rest: the real command table behind the
// window's bridge and its lanes (no window), a stop waiting on a game's silent
// MangoHud (the fake control socket, a fixture /proc tree), and the page's
// polls answering meanwhile.
#include "capture/mangohud/mangohud_source.hpp"
#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "history/history.hpp"
#include "mangohud_fake/fake_mangohud.hpp"
#include "shell/access.hpp"
#include "shell/bridge.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>

namespace lorvane {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view own_page = "lorvane://localhost/";

// /proc/4242 of a game "fakegame" with MangoHud loaded and its control socket
// named `socket_name`, logging into /logs (under `root`, as all of /proc).
void make_game(const test::TempDir& root, const std::string& socket_name) {
    const auto proc = root.path() / "proc/4242";
    root.write(proc / "comm", "fakegame\n");
    root.write(proc / "maps", "7f00-7f01 r-xp 0 08:01 12 /usr/lib/x86_64-linux-gnu/mangohud/libMangoHud.so\n");
    root.write(proc / "environ", "HOME=/home/u\0MANGOHUD_CONFIG=control=mangohud-%p,output_folder=/logs\0"s);
    root.write(proc / "cmdline", "/usr/games/fakegame\0"s);
    std::filesystem::create_symlink("/usr/games/fakegame", proc / "exe");
    std::filesystem::create_directories(proc / "fd");
    std::filesystem::create_symlink("socket:[90001]", proc / "fd/3");
    root.write("proc/net/unix", "Num       RefCount Protocol Flags    Type St Inode Path\n"
                                "0000000000000000: 00000002 00000000 00010000 0001 01 90001 @" +
                                    socket_name + "\n");
    std::filesystem::create_directories(root.path() / "logs");
}

// A call through the bridge, answered on its lane.
std::future<Answer> call(shell::Bridge& bridge, const std::string& name, Json args = Json::object()) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    auto now = bridge.call({"main", own_page}, {name, std::move(args)},
                           [answer](const Answer& late) { answer->set_value(late); });
    if (now) {
        answer->set_value(*now);
    }
    return future;
}

// The worst time a status, progress or list call took while the stop waited
// 5 s on MangoHud. The goal is 50 ms; the bound is 1 s so that a loaded
// machine does not fail it, while a poll queued behind the stop (5 s) does.
TEST(CaptureLane, PollsAnswerWhileAStopWaitsOnASilentMangoHud) {
    const test::TempDir root;
    test::FakeMangoHud mangohud({.on_stop = [] { return false; }}); // never says the log is finished
    make_game(root, mangohud.name());

    auto history = std::make_shared<CaptureHistory>(CaptureHistory::Options{
        .database_path = [&root]() -> std::expected<std::filesystem::path, std::string> {
            return root.path() / "history.sqlite3";
        },
        .hardware =
            [] {
                return history::HardwareSummary{"cpu", "gpu", "ram", "os"};
            },
    });
    fps_monitor::FinishedCapture earlier;
    earlier.stats.process_name = "earlier.exe";
    earlier.frame_times = {16.0F, 17.0F};
    earlier.source = "MangoHud";
    history->record(earlier);
    ASSERT_TRUE(history->last_save().id.has_value()) << history->last_save().error.value_or("");

    fps_monitor::CaptureOptions options;
    options.start_source = fps_monitor::mangohud_source(
        {.root = root.path(), .answer_within = 2000ms, .finish_within = 5000ms, .follow_interval = 20ms});
    shell::Bridge bridge(std::make_shared<const Dispatcher>(make_dispatcher(std::move(options), history)),
                         {shell::Grant{.window = "main", .operations = shell::capture_history_operations()}}, {});

    const Answer started = call(bridge, "start_fps_monitor", {{"processName", "fakegame"}}).get();
    ASSERT_TRUE(started.ok) << started.text;
    const auto stop_asked = Clock::now();
    auto stopped = call(bridge, "stop_fps_monitor");

    Clock::duration worst{};
    int calls = 0;
    while (Clock::now() - stop_asked < 3s) {
        for (const char* name : {"get_fps_status", "get_capture_progress", "list_captures"}) {
            const auto asked = Clock::now();
            auto answer = call(bridge, name);
            ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << name << " waited behind the stop";
            worst = std::max(worst, Clock::now() - asked);
            const Answer got = answer.get();
            ASSERT_TRUE(got.ok) << name << ": " << got.text;
            if (std::string_view(name) == "list_captures") {
                EXPECT_EQ(Json::parse(got.text).size(), 1U);
            }
            ++calls;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Every call above was answered while the stop still waited.
    EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout);
    const auto worst_ms = std::chrono::duration<double, std::milli>(worst).count();
    std::printf("worst answer of %d status, progress and list calls during the stop: %.1f ms\n", calls, worst_ms);
    EXPECT_LT(worst, 1s) << "worst " << worst_ms << " ms";

    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
    const Answer stop = stopped.get();
    EXPECT_GE(Clock::now() - stop_asked, 4s) << "the stop did not wait for MangoHud";
    ASSERT_FALSE(stop.ok);
    EXPECT_NE(stop.text.find("did not finish its log within 5 s"), std::string::npos) << stop.text;
}

} // namespace
} // namespace lorvane
