/*
 * Turns periodic scans into start and exit announcements. The loop sleeps, scans, stores the
 * result in the shared RunningGames and then lets its own GameWatcher compare it with the scan
 * before. Only RunningGames is locked, since the watcher object is local to the loop. Games are
 * matched by process name with its case kept, not by pid, so a game that restarts between two
 * scans causes no event.
 */
#include "game_detect/watcher.hpp"

#include "common/log.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace lorvane::game_detect {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

void announce_detected(const GameInfo& game, EventSink& sink) {
    log::get(log::game_detect)
        .info("检测到游戏启动: {} ({}) [{}]", game.game_name.value_or("Unknown"), game.process_name, game.store);
    sink.emit("game-detected", to_json(game));
}

void announce_exited(const std::string& name, EventSink& sink) {
    log::get(log::game_detect).info("检测到游戏退出: {}", name);
    sink.emit("game-exited", Json(name));
}

} // namespace

bool sleep_unless_stopped(std::chrono::milliseconds interval, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is constantly false, so a spurious wake-up goes back to waiting and only the
    // timeout or the stop token ends the wait. Mutex and condition are local because no other
    // thread notifies them.
    wake.wait_for(lock, stop, interval, [] { return false; });
    return !stop.stop_requested();
}

// The previous list starts empty, so the first call announces the games already running as
// detected.
void GameWatcher::step(const std::vector<GameInfo>& current, EventSink& sink) {
    std::vector<std::string> names;
    names.reserve(current.size());
    for (const GameInfo& game : current) {
        names.push_back(game.process_name);
    }
    for (const GameInfo& game : current) {
        if (!contains(m_previous, game.process_name)) {
            announce_detected(game, sink);
        }
    }
    for (const std::string& name : m_previous) {
        if (!contains(names, name)) {
            announce_exited(name, sink);
        }
    }
    m_previous = std::move(names);
}

void RunningGames::update(const std::vector<GameInfo>& current) {
    const std::scoped_lock lock(m_lock);
    // Erasing before appending keeps the survivors in order and puts new names at the back, where
    // latest() looks. With [a, b] known and [c, a] scanned, b goes, c is appended, and the list
    // becomes [a, c].
    std::erase_if(m_names, [&](const std::string& name) {
        return std::ranges::none_of(current, [&](const GameInfo& game) { return game.process_name == name; });
    });
    for (const GameInfo& game : current) {
        if (!contains(m_names, game.process_name)) {
            m_names.push_back(game.process_name);
        }
    }
}

std::optional<std::string> RunningGames::latest() const {
    const std::scoped_lock lock(m_lock);
    if (m_names.empty()) {
        return std::nullopt;
    }
    return m_names.back();
}

void run_game_watcher(EventSink& sink, const std::stop_token& stop, const ScanFunction& scan,
                      const SleepFunction& sleep, std::chrono::milliseconds interval, RunningGames* running) {
    GameWatcher watcher;
    // Sleeping comes first, so the first scan happens one interval after the start. A stop
    // requested during a scan takes effect at the next sleep, after that scan has been announced.
    while (sleep(interval, stop)) {
        const auto current = scan();
        // Known before the page hears of it, so a press that follows the event finds the game.
        if (running != nullptr) {
            running->update(current);
        }
        watcher.step(current, sink);
    }
}

void run_game_watcher(EventSink& sink, const std::stop_token& stop, RunningGames& running) {
    run_game_watcher(sink, stop, scan_running_games, sleep_unless_stopped, default_watch_interval, &running);
}

} // namespace lorvane::game_detect
