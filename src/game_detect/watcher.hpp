// The game watcher: every few seconds it scans the running games, compares the
// names with the previous scan and announces each change twice, as a log line
// (target lorvane_desktop::game_detect) and as an event ("game-detected" with
// the GameInfo, "game-exited" with the name). It runs on a thread of its own;
// GameWatcher holds its state, the previous scan's names, and no lock.
// RunningGames keeps what the scans found for other threads to ask.
#pragma once

#include "common/events.hpp"
#include "game_detect/scan.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace lorvane::game_detect {

inline constexpr std::chrono::seconds default_watch_interval{5};

// One watcher's memory between cycles.
class GameWatcher {
public:
    // Announces the differences between `current` and the previous cycle:
    // every detection in scan order, then every exit in the previous order.
    // Emit failures are ignored; the previous list is replaced regardless.
    void step(const std::vector<GameInfo>& current, EventSink& sink);

private:
    std::vector<std::string> m_previous;
};

// The games the last scan found, in the order they were first detected; any thread.
class RunningGames {
public:
    // The names of `current` replace the previous scan's; those already known keep their place.
    void update(const std::vector<GameInfo>& current);
    // The process name of the most recently detected game still running.
    [[nodiscard]] std::optional<std::string> latest() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_names;
};

using ScanFunction = std::function<std::vector<GameInfo>()>;
// Waits for `interval`; false when the stop request came first.
using SleepFunction = std::function<bool(std::chrono::milliseconds interval, const std::stop_token& stop)>;

// The watcher's sleep: `interval`, or less when a stop is requested.
bool sleep_unless_stopped(std::chrono::milliseconds interval, const std::stop_token& stop);

// Sleeps, scans and announces until `stop` is requested, keeping each scan in
// `running` when one is given. A stop that arrives during a sleep ends the
// watcher at once.
void run_game_watcher(EventSink& sink, const std::stop_token& stop, const ScanFunction& scan,
                      const SleepFunction& sleep, std::chrono::milliseconds interval, RunningGames* running = nullptr);

// The watcher of the program: the real scan every 5 seconds.
void run_game_watcher(EventSink& sink, const std::stop_token& stop, RunningGames& running);

} // namespace lorvane::game_detect
