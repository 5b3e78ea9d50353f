// `lorvane-cli watch`: the game watcher in the foreground, each event printed
// as one JSON line, until SIGINT, SIGTERM or SIGHUP. Meanwhile logs finished
// with MangoHud's own key in games started by `lorvane-cli launch` are added to
// the history ("capture-added"). With --capture, a game detected while nothing
// is captured is captured after --delay seconds for --seconds, as the window's
// automatic capture does, and saved in the history.
#include "cli/capture.hpp"
#include "cli/tools.hpp"
#include "commands/auto_capture.hpp"
#include "commands/capture_history.hpp"
#include "commands/log_pickup.hpp"
#include "common/events.hpp"
#include "common/stop_signals.hpp"
#include "game_detect/watcher.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace lorvane::cli {
namespace {

// Requesting the watcher's stop from a signal handler is not async-signal-safe,
// so the main thread polls the stop flag instead.
constexpr std::chrono::milliseconds signal_poll{100};

class JsonLineSink final : public EventSink {
public:
    bool emit(std::string_view event, const Json& payload) noexcept override {
        try {
            Json line = Json::object();
            line["event"] = event;
            line["payload"] = payload;
            auto text = encode_json(line);
            if (!text) {
                return false;
            }
            text->push_back('\n');
            return std::fwrite(text->data(), 1, text->size(), stdout) == text->size() && std::fflush(stdout) == 0;
        } catch (...) {
            return false;
        }
    }
};

std::optional<int> parse_seconds(std::string_view text, int low, int high) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc{} || end != text.data() + text.size() || seconds < low || seconds > high) {
        return std::nullopt;
    }
    return seconds;
}

struct WatchArgs {
    std::chrono::seconds interval = game_detect::default_watch_interval;
    // Set with --capture: the delay and duration of each automatic capture.
    std::optional<AutoCapture> capture;
};

// [--interval N] [--capture [--delay S] --seconds D], in any order, each once.
std::optional<WatchArgs> parse_watch_args(std::span<const std::string_view> args) {
    WatchArgs parsed;
    bool capture = false;
    std::optional<int> interval;
    std::optional<int> delay;
    std::optional<int> seconds;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto value = [&](std::optional<int>& into, int low, int high) {
            if (into || i + 1 >= args.size()) {
                return false;
            }
            into = parse_seconds(args[++i], low, high);
            return into.has_value();
        };
        bool ok = false;
        if (args[i] == "--capture") {
            ok = !capture;
            capture = true;
        } else if (args[i] == "--interval") {
            ok = value(interval, 1, 86400);
        } else if (args[i] == "--delay") {
            ok = value(delay, 0, auto_capture_max_delay);
        } else if (args[i] == "--seconds") {
            ok = value(seconds, 1, auto_capture_max_duration);
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    if (capture != seconds.has_value() || (delay && !capture)) {
        return std::nullopt;
    }
    if (interval) {
        parsed.interval = std::chrono::seconds(*interval);
    }
    if (capture) {
        parsed.capture = AutoCapture{.enabled = true, .delay_secs = delay.value_or(0), .duration_secs = *seconds};
    }
    return parsed;
}

// The watcher's events, printed, and with --capture the game that is to be
// captured next: the first one detected while none waits or is captured, kept
// until its delay has passed, dropped when it exits first.
class AutoCaptureSink final : public EventSink {
public:
    AutoCaptureSink(EventSink& out, const AutoCapture& setting) : m_out(out), m_setting(setting) {}

    bool emit(std::string_view event, const Json& payload) noexcept override {
        const bool printed = m_out.emit(event, payload);
        try {
            const std::scoped_lock lock(m_mutex);
            if (event == "game-detected" && !m_next && !m_capturing && payload.contains("process_name") &&
                payload["process_name"].is_string()) {
                m_next = Next{payload["process_name"].get<std::string>(),
                              std::chrono::steady_clock::now() + std::chrono::seconds(m_setting.delay_secs)};
                m_out.emit("auto-capture-scheduled", Json{{"process_name", m_next->name},
                                                          {"delay_secs", m_setting.delay_secs},
                                                          {"duration_secs", m_setting.duration_secs}});
            } else if (event == "game-exited" && m_next && payload.is_string() && payload == m_next->name) {
                m_out.emit("auto-capture-dropped", Json{{"process_name", m_next->name}, {"reason", "the game exited"}});
                m_next.reset();
            }
        } catch (...) {
            return false;
        }
        return printed;
    }

    // The game whose delay has passed, now being captured; nullopt when none is due.
    std::optional<std::string> due() {
        const std::scoped_lock lock(m_mutex);
        if (!m_next || std::chrono::steady_clock::now() < m_next->at) {
            return std::nullopt;
        }
        m_capturing = true;
        std::string name = std::move(m_next->name);
        m_next.reset();
        return name;
    }

    void captured() {
        const std::scoped_lock lock(m_mutex);
        m_capturing = false;
    }

private:
    struct Next {
        std::string name;
        std::chrono::steady_clock::time_point at;
    };
    EventSink& m_out;
    AutoCapture m_setting;
    std::mutex m_mutex;
    std::optional<Next> m_next;
    bool m_capturing = false;
};

// One automatic capture, its outcome printed as a JSON line. A stop signal
// during it ends it early, saved with what it has.
void capture_detected(EventSink& out, CaptureHistory& history, const std::string& name, int seconds) {
    const auto finished = capture_once(history, name, static_cast<double>(seconds));
    if (!finished) {
        out.emit("auto-capture-failed", Json{{"process_name", name}, {"error", finished.error()}});
        return;
    }
    const auto saved = history.last_save();
    Json payload = fps_monitor::to_json(finished->stats);
    payload["process_name"] = name;
    payload["saved_id"] = optional_json(saved.id);
    payload["save_error"] =
        finished->stats.total_frames == 0 ? Json(fps_monitor::no_frames_text(*finished)) : optional_json(saved.error);
    payload["warnings"] = finished->warnings;
    out.emit("auto-capture-finished", payload);
}

} // namespace

int run_watch(std::span<const std::string_view> args) {
    const auto parsed = parse_watch_args(args);
    if (!parsed) {
        std::fputs("lorvane-cli: watch takes --interval SECONDS (a whole number from 1 to 86400), and --capture "
                   "with --seconds D (1 to 3600) and an optional --delay S (0 to 600)\n\n"
                   "usage: lorvane-cli watch [--interval SECONDS] [--capture [--delay S] --seconds D]\n",
                   stderr);
        return exit_usage;
    }
    const auto interval = parsed->interval;
    catch_stop_signals();
    JsonLineSink printer;
    AutoCaptureSink auto_sink(printer, parsed->capture.value_or(AutoCapture{}));
    EventSink& sink = parsed->capture ? static_cast<EventSink&>(auto_sink) : printer;
    // Captures are kept apart from the pick-up's history, which its thread uses.
    CaptureHistory capture_history;
    std::jthread watcher([&sink, interval](const std::stop_token& stop) {
        game_detect::run_game_watcher(sink, stop, game_detect::scan_running_games, game_detect::sleep_unless_stopped,
                                      interval);
    });
    CaptureHistory history;
    std::jthread pickup([&sink, &history, interval](const std::stop_token& stop) {
        run_log_pickup(
            history, stop,
            [&sink](const PickedLog& picked) {
                sink.emit("capture-added", Json{{"id", picked.id}, {"file", picked.log.string()}});
            },
            std::min(interval, std::chrono::seconds(pickup_interval)));
    });
    while (!stop_requested()) {
        if (parsed->capture) {
            if (const auto name = auto_sink.due()) {
                capture_detected(printer, capture_history, *name, parsed->capture->duration_secs);
                auto_sink.captured();
                continue;
            }
        }
        std::this_thread::sleep_for(signal_poll);
    }
    watcher.request_stop();
    pickup.request_stop();
    watcher.join();
    pickup.join();
    return exit_ok;
}

} // namespace lorvane::cli
