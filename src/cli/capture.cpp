// `lorvane-cli capture PROCESS [--seconds N]`: one frame-rate capture, ended
// by the time limit or by SIGINT / SIGTERM / SIGHUP, then its figures printed.
#include "cli/capture.hpp"
#include "capture/capturer.hpp"
#include "cli/output.hpp"
#include "cli/tools.hpp"
#include "commands/capture_history.hpp"
#include "common/json.hpp"
#include "common/stop_signals.hpp"
#include "process/process_name.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unistd.h>

namespace lorvane::cli {
namespace {

constexpr auto tick = std::chrono::milliseconds(100);
// How long a stop asked for by a signal may take before it is cut short.
constexpr auto signal_grace = std::chrono::milliseconds(1000);
// How often the signal flag is looked at while a stop may be under way.
constexpr auto forward_poll = std::chrono::milliseconds(50);

struct CaptureArgs {
    std::string process_name;
    std::optional<double> seconds;
};

} // namespace

std::optional<double> positive_seconds(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !(value > 0) || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

namespace {

std::optional<CaptureArgs> parse_args(std::span<const std::string_view> args) {
    CaptureArgs parsed;
    bool have_name = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds") {
            parsed.seconds = i + 1 < args.size() ? positive_seconds(args[++i]) : std::nullopt;
            if (!parsed.seconds) {
                return std::nullopt;
            }
        } else if (!have_name && !args[i].starts_with("--")) {
            parsed.process_name = std::string(args[i]);
            have_name = true;
        } else {
            return std::nullopt;
        }
    }
    return have_name ? std::optional(parsed) : std::nullopt;
}

void show_progress(const fps_monitor::Capturer& capturer, std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    std::fprintf(stderr, "\rcapturing: %llds, %llu frames ", static_cast<long long>(seconds),
                 static_cast<unsigned long long>(capturer.frames_so_far().value_or(0)));
}

// Until the time limit, counted from the launch, a signal, or the game's exit
// (the capturer then ends the capture by itself).
void wait_for_the_end(const fps_monitor::Capturer& capturer, std::chrono::steady_clock::time_point started,
                      std::optional<double> seconds) {
    const bool progress = isatty(fileno(stderr)) != 0;
    const auto limit = std::chrono::duration<double>(seconds.value_or(0));
    while (!stop_requested() && capturer.is_running() &&
           (!seconds || std::chrono::steady_clock::now() - started < limit)) {
        if (progress) {
            show_progress(capturer, std::chrono::steady_clock::now() - started);
        }
        std::this_thread::sleep_for(tick);
    }
    if (progress) {
        std::fputc('\n', stderr);
    }
}

// On standard error, so standard output stays the figures alone.
void report_save(const LastSave& saved) {
    if (saved.id) {
        std::fprintf(stderr, "saved in the history as capture %lld\n", static_cast<long long>(*saved.id));
    } else if (saved.error) {
        print_error("not saved in the history: " + *saved.error);
    }
}

int fail(const std::string& text) {
    print_error(text);
    return exit_failed;
}

// The handler can only set a flag; this passes it on to the capturer. A
// signal ends the capture: its stop gets a moment to finish as usual (the
// child ends and its last rows are read), then is cut short, so a stop that
// waits on a hung child or reads a long log still ends within 2 s.
std::jthread forward_signals(fps_monitor::Capturer& capturer) {
    return std::jthread([&capturer](const std::stop_token& done) {
        std::optional<std::chrono::steady_clock::time_point> cut_at;
        while (!done.stop_requested()) {
            const auto now = std::chrono::steady_clock::now();
            if (!cut_at && stop_requested()) {
                cut_at = now + signal_grace;
            }
            if (cut_at && now >= *cut_at) {
                capturer.cancel();
                return;
            }
            std::this_thread::sleep_for(forward_poll);
        }
    });
}

} // namespace

std::expected<fps_monitor::FinishedCapture, std::string>
capture_once(CaptureHistory& history, const std::string& process_name, std::optional<double> seconds) {
    fps_monitor::CaptureOptions options;
    options.on_finished = [&history](const fps_monitor::FinishedCapture& capture) { history.record(capture); };
    fps_monitor::Capturer capturer(std::move(options));
    const auto started_at = std::chrono::steady_clock::now();
    // Declared after the capturer: it ends (joined) before the capturer goes.
    const std::jthread forwarder = forward_signals(capturer);
    if (auto started = capturer.start(process_name); !started) {
        return std::unexpected(std::move(started.error()));
    }
    wait_for_the_end(capturer, started_at, seconds);
    auto finished = capturer.finish();
    if (const auto exited = capturer.game_exit_text()) {
        std::fprintf(stderr, "%s\n", exited->c_str());
    }
    return finished;
}

int run_capture(std::span<const std::string_view> all_args) {
    bool json = false;
    const auto args = without_json_option(all_args, json);
    const auto parsed = parse_args(args);
    if (!parsed) {
        std::fputs("lorvane-cli: capture needs a process name and an optional positive --seconds N\n"
                   "usage: lorvane-cli capture PROCESS [--seconds N] [--json]\n",
                   stderr);
        return exit_usage;
    }
    if (auto error = fps_monitor::process_name_error(parsed->process_name)) {
        return fail(*error);
    }
    catch_stop_signals();
    // The finished capture goes into the history, as from the window.
    CaptureHistory history;
    const auto finished = capture_once(history, parsed->process_name, parsed->seconds);
    if (!finished) {
        return fail(finished.error());
    }
    // Zeros are no result: say why there are none (the history keeps nothing).
    if (finished->stats.total_frames == 0) {
        return fail(fps_monitor::no_frames_text(*finished));
    }
    for (const auto& warning : finished->warnings) {
        print_error("warning: " + warning);
    }
    Json answer = fps_monitor::to_json(finished->stats);
    answer["figures"] = analysis::to_json(finished->figures);
    const int printed = print_answer(answer, json, Table::figures);
    if (printed != exit_ok) {
        return printed;
    }
    report_save(history.last_save());
    return exit_ok;
}

} // namespace lorvane::cli
