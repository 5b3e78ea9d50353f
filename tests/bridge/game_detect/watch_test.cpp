// `lorvane-cli watch` end to end: a stand-in game started and stopped while it
// runs, interruption, and its arguments.
#include "child.hpp"
#include "common/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace lorvane {
namespace {

using namespace std::chrono_literals;

// Lines until one for which `wanted` holds; nullptr when none comes in time.
Json wait_for_event(test::Child& watch, const std::function<bool(const Json&)>& wanted) {
    // The steady clock is unaffected by changes of the wall clock. A read begun just before the
    // deadline may still take its full second, so the wait can last about 16 s.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = watch.read_line(1s);
        if (!line) {
            // A second without a line is no failure: the loop reads again until the deadline.
            continue;
        }
        const Json event = Json::parse(*line);
        // An event has two members, "event" and "payload". This is checked for the events passed
        // over as well as for the wanted one.
        EXPECT_EQ(event.size(), 2u) << *line;
        if (wanted(event)) {
            return event;
        }
    }
    return nullptr;
}

TEST(Watch, PrintsAGameStartingAndStopping) {
    const auto cli = test::bin_path("lorvane-cli");
    // The watch starts before the game, with the shortest whole-second interval, so the game's
    // start and its end both fall within the run.
    test::Child watch(cli, {cli.string(), "watch", "--interval", "1"});
    const test::TempDir dir;
    const auto hades = test::copy_idle_program(dir.path() / "Games" / "Hades" / "Hades.exe");
    // Held in an optional so that reset() can end the game in the middle of the test while the
    // watch goes on.
    std::optional<test::Child> game(std::in_place, hades, std::vector<std::string>{hades.string()});
    const pid_t pid = game->pid();

    const Json detected = wait_for_event(watch, [&](const Json& e) {
        return e["event"] == "game-detected" && e["payload"]["process_name"] == "Hades.exe";
    });
    // Comparing the text pins the order of the keys as well as their values. The folder is not
    // part of a Steam library, hence the source "unknown".
    EXPECT_EQ(detected.dump(), R"({"event":"game-detected","payload":{"process_name":"Hades.exe","pid":)" +
                                   std::to_string(pid) +
                                   R"(,"game_name":"Hades","app_id":1145360,"source":"unknown"}})");
    game.reset();
    // A game-detected payload is an object and a game-exited payload a plain string, so this
    // comparison cannot match a detection.
    const Json exited = wait_for_event(watch, [](const Json& e) { return e["payload"] == "Hades.exe"; });
    EXPECT_EQ(exited.dump(), R"({"event":"game-exited","payload":"Hades.exe"})");

    // The signal may be sent only once the watch handles it: the default action of SIGTERM would
    // kill the process, and it would not exit with 0.
    ASSERT_TRUE(watch.catches(SIGTERM, 5s));
    watch.send(SIGTERM);
    EXPECT_EQ(watch.wait(5s), 0);
}

// Each signal that asks a tool to end (a closed terminal's SIGHUP too) ends the
// watch cleanly and at once, as it ends a capture.
TEST(Watch, StopSignalsEndTheSleepAtOnce) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const auto cli = test::bin_path("lorvane-cli");
        test::Child watch(cli, {cli.string(), "watch"});
        ASSERT_TRUE(watch.catches(signal, 5s));
        watch.send(signal);
        // Well inside the first 5-second sleep.
        EXPECT_EQ(watch.wait(3s), 0);
        // A stopped watch prints nothing, not even an empty or partial event.
        EXPECT_EQ(watch.read_line(100ms), std::nullopt);
    }
}

TEST(Watch, RejectsUnusableArguments) {
    // The values sit just outside the limits: 0 and 3601 for --seconds, 601 for --delay. The
    // others are missing values, options that need --capture, unknown words and repeated options.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--interval"},
                                                                  {"--interval", "0"},
                                                                  {"--interval", "1.5"},
                                                                  {"--interval", "x"},
                                                                  {"--every", "1"},
                                                                  {"--interval", "1", "extra"},
                                                                  {"--capture"},
                                                                  {"--seconds", "5"},
                                                                  {"--delay", "2"},
                                                                  {"--capture", "--seconds", "0"},
                                                                  {"--capture", "--seconds", "3601"},
                                                                  {"--capture", "--delay", "601", "--seconds", "5"},
                                                                  {"--capture", "--seconds", "5", "--seconds", "5"},
                                                                  {"--capture", "--capture", "--seconds", "5"}}) {
        std::vector<std::string> argv = {test::bin_path("lorvane-cli").string(), "watch"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Arguments wrongly accepted would start a watch that runs on, so the timeout bounds the
        // run.
        const auto r = test::run_process(argv, {.timeout = 10s});
        // Exit code 2 marks a usage error. The usage text goes to standard error, so a script
        // reading standard output gets nothing.
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: lorvane-cli watch"), std::string::npos);
    }
}

} // namespace
} // namespace lorvane
