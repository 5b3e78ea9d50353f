// The watcher's announcements cycle by cycle, its log lines, and its loop of
// sleeps and scans, with the scan, the sleep and the event sink injected.
#include "common/log.hpp"
#include "game_detect/watcher.hpp"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <thread>

namespace lorvane::game_detect {
namespace {

using std::nullopt;

// Records "event payload" lines; optionally refuses every event.
class RecordingSink final : public EventSink {
public:
    // With accept set to false, emit still records the event and then reports failure, so a test
    // can see what was attempted.
    explicit RecordingSink(bool accept = true) : m_accept(accept) {}
    bool emit(std::string_view event, const Json& payload) noexcept override {
        events.push_back(std::string(event) + " " + payload.dump());
        return m_accept;
    }
    // Hands over the events and leaves the list empty, so each cycle is compared with its own
    // events alone.
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;

private:
    bool m_accept;
};

// Title, app id and store are fixed, so two games differ only in name and pid.
GameInfo game(std::string name, std::uint32_t pid = 1) {
    return {std::move(name), pid, "Title", 7, "steam"};
}

std::string detected(const std::string& name, std::uint32_t pid = 1) {
    return "game-detected " + to_json(game(name, pid)).dump();
}

// The payload is a bare JSON string, quoted here by hand without escaping. A name that contains
// quotes must therefore be passed in already escaped, as the last exits in the table below do.
std::string exited(const std::string& name) {
    return "game-exited \"" + name + "\"";
}

// One watcher lives through all the cycles, so each row depends on those before it. Games are told
// apart by exact process name: new pids or a new order announce nothing, while "D.exe" and "d.exe"
// are different games. Exits follow the order of the previous scan, not of detection: "c.exe" was
// detected after "b.exe" but leaves first, because the scan before listed it first.
TEST(GameWatcher, AnnouncesDetectionsBeforeExits) {
    const struct {
        std::vector<GameInfo> scan;
        std::vector<std::string> events;
    } cycles[] = {
        {{game("a.exe"), game("b.exe")}, {detected("a.exe"), detected("b.exe")}},
        {{game("b.exe", 9), game("a.exe", 8)}, {}},
        {{game("c.exe"), game("b.exe")}, {detected("c.exe"), exited("a.exe")}},
        {{game("d.exe")}, {detected("d.exe"), exited("c.exe"), exited("b.exe")}},
        {{game("D.exe"), game("e \"q\".exe")}, {detected("D.exe"), detected("e \"q\".exe"), exited("d.exe")}},
        {{}, {exited("D.exe"), exited("e \\\"q\\\".exe")}},
        {{}, {}},
    };
    GameWatcher watcher;
    RecordingSink sink;
    for (std::size_t i = 0; i < std::size(cycles); ++i) {
        watcher.step(cycles[i].scan, sink);
        EXPECT_EQ(sink.take(), cycles[i].events) << "cycle " << i;
    }
}

// The watcher's memory moves on whether or not the sink accepts. Four refused steps therefore
// attempt one detection and one exit, with no retry in the second or fourth step.
TEST(GameWatcher, FailedEmitsAreNotRepeated) {
    GameWatcher watcher;
    RecordingSink refusing(false);
    watcher.step({game("a.exe")}, refusing);
    watcher.step({game("a.exe")}, refusing);
    watcher.step({}, refusing);
    watcher.step({}, refusing);
    EXPECT_EQ(refusing.events, (std::vector<std::string>{detected("a.exe"), exited("a.exe")}));
}

// Captures the text of the shared game_detect logger in m_lines for the length of one test, then
// puts the logger back as it was.
class WatcherLog : public ::testing::Test {
protected:
    void SetUp() override {
        m_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_lines);
        // "\n" on every platform; spdlog ends lines with "\r\n" on Windows.
        m_sink->set_formatter(
            std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\n"));
        auto& logger = log::get(log::game_detect);
        // The old level is read before it is overwritten, so TearDown can restore it. Setting info
        // keeps a stricter level from hiding the lines under test.
        m_level = logger.level();
        logger.sinks().push_back(m_sink);
        logger.set_level(spdlog::level::info);
    }
    void TearDown() override {
        auto& logger = log::get(log::game_detect);
        // The logger outlives the fixture and the sink writes into m_lines by reference, so the
        // sink has to be detached before the fixture is destroyed.
        std::erase(logger.sinks(), m_sink);
        logger.set_level(m_level);
    }
    // Declared before m_sink and so destroyed after it, since the sink refers to this stream.
    std::ostringstream m_lines;

private:
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
    spdlog::level::level_enum m_level{};
};

// Each event must find its log line already written.
class LogCheckingSink final : public EventSink {
public:
    explicit LogCheckingSink(const std::ostringstream& lines) : m_lines(lines) {}
    bool emit(std::string_view event, const Json&) noexcept override {
        // The count is taken while the event is being delivered; a log line written afterwards
        // would make it one too low.
        logged_before.push_back(std::string(event) + " after " + std::to_string(count_lines()) + " lines");
        return true;
    }
    std::vector<std::string> logged_before;

private:
    // Counting newlines equals counting lines because the fixture's formatter ends every message
    // with exactly "\n".
    std::size_t count_lines() const { return static_cast<std::size_t>(std::ranges::count(m_lines.str(), '\n')); }
    const std::ostringstream& m_lines;
};

TEST_F(WatcherLog, WritesOneLineBeforeEachEvent) {
    GameWatcher watcher;
    LogCheckingSink sink(m_lines);
    watcher.step({{"cs2.exe", 5120, "Counter-Strike 2", 730, "steam"},
                  {"mygame", 6, nullopt, nullopt, "steam"},
                  {"blank.exe", 7, "", nullopt, "unknown"}},
                 sink);
    watcher.step({}, sink);
    // An absent title is logged as "Unknown", but an empty one is printed as it is, which leaves
    // two spaces before "(blank.exe)". Exit lines carry the process name only.
    EXPECT_EQ(m_lines.str(), "检测到游戏启动: Counter-Strike 2 (cs2.exe) [steam]\n"
                             "检测到游戏启动: Unknown (mygame) [steam]\n"
                             "检测到游戏启动:  (blank.exe) [unknown]\n"
                             "检测到游戏退出: cs2.exe\n"
                             "检测到游戏退出: mygame\n"
                             "检测到游戏退出: blank.exe\n");
    EXPECT_EQ(sink.logged_before,
              (std::vector<std::string>{"game-detected after 1 lines", "game-detected after 2 lines",
                                        "game-detected after 3 lines", "game-exited after 4 lines",
                                        "game-exited after 5 lines", "game-exited after 6 lines"}));
}

// Games first seen in the same scan rank by their position in it, so "b.exe" beats "a.exe". In the
// fourth cycle "c.exe" is listed first but is the only new one, so it becomes the latest; once it
// is gone, the answer falls back to "b.exe".
TEST(RunningGames, TheLatestIsTheMostRecentlyDetectedGameStillRunning) {
    const struct {
        std::vector<GameInfo> scan;
        std::optional<std::string> latest;
    } cycles[] = {
        {{}, nullopt},
        {{game("a.exe"), game("b.exe")}, "b.exe"},
        // A game found again keeps its place, whatever the scan's order.
        {{game("b.exe"), game("a.exe")}, "b.exe"},
        {{game("c.exe"), game("a.exe"), game("b.exe")}, "c.exe"},
        {{game("a.exe"), game("b.exe")}, "b.exe"},
        {{game("a.exe")}, "a.exe"},
        {{}, nullopt},
    };
    RunningGames running;
    for (std::size_t i = 0; i < std::size(cycles); ++i) {
        running.update(cycles[i].scan);
        EXPECT_EQ(running.latest(), cycles[i].latest) << "cycle " << i;
    }
}

TEST(RunGameWatcher, SleepsBeforeEachScanUntilStopped) {
    std::vector<std::vector<GameInfo>> scans = {{game("a.exe")}, {game("a.exe")}, {}};
    std::vector<std::string> calls;
    RunningGames running;
    std::vector<std::string> latest; // what each sleep could have answered a press with
    // Hands out the prepared scans one by one. The front is copied before the erase that destroys
    // it, and the vector must not be empty, which the sleep below ensures by ending the loop in
    // time.
    const ScanFunction scan = [&] {
        calls.push_back("scan");
        auto next = scans.front();
        scans.erase(scans.begin());
        return next;
    };
    // Returning false ends the loop. With three scans prepared, the fourth sleep finds none left
    // and is the last call.
    const SleepFunction sleep = [&](std::chrono::milliseconds interval, std::stop_token) {
        calls.push_back("sleep " + std::to_string(interval.count()));
        latest.push_back(running.latest().value_or("-"));
        return !scans.empty();
    };
    RecordingSink sink;
    // The empty stop token can never request a stop, so only the sleep's answer ends this run.
    run_game_watcher(sink, {}, scan, sleep, std::chrono::milliseconds(250), &running);
    // The value changes between one sleep and the next, so each scan's result is already in the
    // running list when the following sleep begins.
    EXPECT_EQ(latest, (std::vector<std::string>{"-", "a.exe", "a.exe", "-"}));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"sleep 250", "scan", "sleep 250", "scan", "sleep 250", "scan", "sleep 250"}));
    EXPECT_EQ(sink.events, (std::vector<std::string>{detected("a.exe"), exited("a.exe")}));
}

TEST(RunGameWatcher, StopRequestWakesTheSleep) {
    EXPECT_TRUE(sleep_unless_stopped(std::chrono::milliseconds(1), {}));
    std::stop_source stopped;
    stopped.request_stop();
    // The stop was requested before the call, so it must return false at once instead of waiting
    // the hour.
    EXPECT_FALSE(sleep_unless_stopped(std::chrono::hours(1), stopped.get_token()));

    // The real watcher, stopped during its first (5-second) sleep: no scan, no event.
    RecordingSink sink;
    RunningGames running;
    // The jthread passes its own stop token to the lambda, which is what request_stop below
    // signals. The sink and the running list are declared earlier, so they outlive the thread.
    std::jthread watcher([&sink, &running](std::stop_token stop) { run_game_watcher(sink, stop, running); });
    // Gives the thread time to enter its sleep, while staying far below the 5 seconds after which
    // it would scan.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watcher.request_stop();
    // The events are read only after the join, when the thread can no longer write to them.
    watcher.join();
    EXPECT_TRUE(sink.events.empty());
}

} // namespace
} // namespace lorvane::game_detect
