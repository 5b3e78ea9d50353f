// The desktop program's start-up, the same on every platform: the command
// table, the window with the "shell" plug-in, the game watcher and the
// history watcher started once the window exists, then the window's loop until it closes. Everything
// started here ends before it returns. The games the watcher finds are what
// the capture hotkey captures (a window that has one).
#pragma once

#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "commands/log_pickup.hpp"
#include "common/log.hpp"
#include "game_detect/watcher.hpp"
#include "history/change_watch.hpp"
#include "history/paths.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace lorvane::desktop {

[[noreturn]] inline void fatal(const std::string& message) {
    std::fprintf(stderr, "lorvane: fatal: %s\n", message.c_str());
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

// How long quitting waits for a capture's stop before cutting it short.
inline constexpr auto quit_grace = std::chrono::milliseconds(1000);

// Runs the window and answers the program's exit code.
inline int run(shell::PluginFactory shell_plugin, std::string_view platform) {
    // Declared first, so it outlives the table's end of a running capture.
    std::jthread cut_short;
    // Shared with the window's bridge; the last owner to let go ends a running capture.
    const auto commands = std::make_shared<const Dispatcher>(make_dispatcher());
    // What the watcher found running, for the capture hotkey.
    const auto running_games = std::make_shared<game_detect::RunningGames>();
    std::jthread watcher;
    std::jthread history_watcher;
    // Logs finished with MangoHud's own key reach the history; the history watcher tells the page.
    CaptureHistory pickup_history;
    std::jthread pickup;
    shell::Builder builder;
    builder.plugin(std::move(shell_plugin))
        .commands(commands)
        .detected_game([running_games] { return running_games->latest(); })
        .setup([&watcher, &history_watcher, &pickup, &pickup_history, running_games,
                platform](const std::shared_ptr<EventSink>& events) {
            try {
                watcher = std::jthread([events, running_games](const std::stop_token& stop) {
                    game_detect::run_game_watcher(*events, stop, *running_games);
                });
                pickup = std::jthread(
                    [&pickup_history](const std::stop_token& stop) { run_log_pickup(pickup_history, stop, nullptr); });
                // Captures saved by lorvane-cli or another window reach this one's history.
                if (auto path = history::database_path()) {
                    history_watcher = std::jthread([events, path = std::move(*path)](const std::stop_token& stop) {
                        history::run_history_watcher(*events, stop, path);
                    });
                } else {
                    log::get(log::history).warn("the history is not watched: {}", path.error());
                }
            } catch (const std::system_error& e) {
                fatal(std::string("failed to spawn thread: ") + e.what());
            }
            log::get(log::root).info("Lorvane Desktop started ({})", platform);
        });
    auto app = builder.build(shell::make_context());
    if (!app) {
        fatal("error while running the application: " + app.error());
    }
    const int code = app->run();
    // The loop has ended (window closed or a signal). A stop under way, and the
    // end of a running capture when the table goes, get a moment to finish
    // as usual (MangoHud answers in milliseconds, and 0.6.8 writes its frames
    // only then); past it they end with the frames read so far, so the program
    // is gone within 2 s whatever its child or the log does.
    cut_short = std::jthread([cancel = commands->canceller()](const std::stop_token& done) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        (void)wake.wait_for(lock, done, quit_grace, [] { return false; });
        if (!done.stop_requested()) {
            cancel();
        }
    });
    // The watchers' sleeps end at the stop request; they are joined before the
    // window and the table go.
    watcher = {};
    history_watcher = {};
    return code;
}

} // namespace lorvane::desktop
