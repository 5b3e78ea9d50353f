// `lorvane-cli watch`: the game watcher in the foreground, each event printed
// as one JSON line, until SIGINT, SIGTERM or SIGHUP. Meanwhile logs finished
// with MangoHud's own key in games started by `lorvane-cli launch` are added to
// the history ("capture-added").
#include "cli/tools.hpp"
#include "commands/capture_history.hpp"
#include "commands/log_pickup.hpp"
#include "common/events.hpp"
#include "common/stop_signals.hpp"
#include "game_detect/watcher.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <thread>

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

std::optional<int> parse_seconds(std::string_view text) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc{} || end != text.data() + text.size() || seconds <= 0 || seconds > 86400) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<std::chrono::seconds> parse_interval(std::span<const std::string_view> args) {
    if (args.empty()) {
        return game_detect::default_watch_interval;
    }
    if (args.size() != 2 || args[0] != "--interval") {
        return std::nullopt;
    }
    const auto seconds = parse_seconds(args[1]);
    return seconds ? std::optional(std::chrono::seconds(*seconds)) : std::nullopt;
}

} // namespace

int run_watch(std::span<const std::string_view> args) {
    const auto interval = parse_interval(args);
    if (!interval) {
        std::fputs("lorvane-cli: watch takes --interval SECONDS (a whole number from 1 to 86400) at most\n\n"
                   "usage: lorvane-cli watch [--interval SECONDS]\n",
                   stderr);
        return exit_usage;
    }
    catch_stop_signals();
    JsonLineSink sink;
    std::jthread watcher([&sink, interval](const std::stop_token& stop) {
        game_detect::run_game_watcher(sink, stop, game_detect::scan_running_games, game_detect::sleep_unless_stopped,
                                      *interval);
    });
    CaptureHistory history;
    std::jthread pickup([&sink, &history, interval](const std::stop_token& stop) {
        run_log_pickup(
            history, stop,
            [&sink](const PickedLog& picked) {
                sink.emit("capture-added", Json{{"id", picked.id}, {"file", picked.log.string()}});
            },
            std::min(*interval, std::chrono::seconds(pickup_interval)));
    });
    while (!stop_requested()) {
        std::this_thread::sleep_for(signal_poll);
    }
    watcher.request_stop();
    pickup.request_stop();
    watcher.join();
    pickup.join();
    return exit_ok;
}

} // namespace lorvane::cli
