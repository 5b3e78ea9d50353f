// `lorvane-cli bench PROCESS --passes N --seconds D [--delay S] [--name TEXT]`: a run
// plan of N passes of the same scene, each a capture saved in the history, saved
// together as a set; and `lorvane-cli set ID` to look at one and say which passes count.
#include "cli/capture.hpp"
#include "cli/output.hpp"
#include "cli/tools.hpp"
#include "commands/capture_history.hpp"
#include "common/stop_signals.hpp"
#include "history/pass_sets.hpp"
#include "history/store.hpp"
#include "process/process_name.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

namespace lorvane::cli {
namespace {

// Runs the passes one after another, gathers the ids they got in the history and writes them as
// one set once the loop has ended. Zero in the parsed arguments stands for a pass count or
// duration not given, so the parser needs no extra flags. A single failure text links the loop to
// the end of the run: it stops further passes, and after the passes already kept have been saved
// and printed it makes the exit code a failure. Stop signals must be caught before the first wait,
// since both the wait and the capture watch that flag.
constexpr int most_passes = 100;

// Zero passes or seconds means "not given" and parse_bench refuses it; a zero delay and an empty
// name are usable defaults.
struct BenchArgs {
    std::string process_name;
    int passes = 0;
    double seconds = 0;
    double delay = 0;
    std::string name;
};

// from_chars stops at the first character that does not fit, so the end is compared too: "12x"
// reads 12 but is refused, as are empty text and a number too big for int. "-3" comes through as
// -3, so callers check the range.
std::optional<int> whole_number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() ? std::optional(value) : std::nullopt;
}

// One option and its value into `parsed`; false for an unknown option or an unusable value.
bool take_option(std::string_view option, std::string_view value, BenchArgs& parsed) {
    if (option == "--passes") {
        const auto passes = whole_number(value);
        // A count outside the range is stored as 0, the same as none: "0", "101" and "abc" all end
        // in false, "100" is kept.
        parsed.passes = passes && *passes >= 1 && *passes <= most_passes ? *passes : 0;
        return parsed.passes > 0;
    }
    if (option == "--seconds") {
        parsed.seconds = positive_seconds(value).value_or(0);
        return parsed.seconds > 0;
    }
    if (option == "--delay") {
        // positive_seconds refuses zero, but a run without a delay is a valid wish, so the text
        // "0" is accepted before asking it.
        const auto delay = value == "0" ? std::optional(0.0) : positive_seconds(value);
        parsed.delay = delay.value_or(0);
        return delay.has_value();
    }
    if (option == "--name") {
        // Any text is taken here; run_bench has label_of judge it before the first pass.
        parsed.name = std::string(value);
        return true;
    }
    return false;
}

// The process name may stand before, between or after the options, and a repeated option
// overwrites the earlier value. An option as the last word has no value and ends in the refusing
// branch.
std::optional<BenchArgs> parse_bench(std::span<const std::string_view> args) {
    BenchArgs parsed;
    bool have_name = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].starts_with("--") && i + 1 < args.size()) {
            if (!take_option(args[i], args[i + 1], parsed)) {
                return std::nullopt;
            }
            // Steps over the value, which would otherwise be read as the process name.
            ++i;
        } else if (!have_name && !args[i].starts_with("--")) {
            parsed.process_name = std::string(args[i]);
            have_name = true;
        } else {
            return std::nullopt;
        }
    }
    return have_name && parsed.passes > 0 && parsed.seconds > 0 ? std::optional(parsed) : std::nullopt;
}

// Waits `seconds` before a pass, saying so; false when a stop signal came.
bool wait_before_pass(int pass, int passes, double seconds) {
    if (seconds > 0) {
        std::fprintf(stderr, "pass %d of %d starts in %.1f s\n", pass, passes, seconds);
    }
    // The sum is kept in floating point, so a very long delay does not overflow the clock's
    // integer ticks. With a delay of 0 the loop is skipped and the stop flag alone decides.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stop_requested() && std::chrono::steady_clock::now() < until) {
        // Short sleeps let a stop signal end a long delay within about 50 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !stop_requested();
}

// Passes the answer on unopened, so a history error is handled by print_answer as well.
int print_set(const std::expected<Json, std::string>& answer, bool json) {
    return print_answer(answer, json, Table::set);
}

} // namespace

int run_bench(std::span<const std::string_view> all_args) {
    bool json = false;
    const auto args = without_json_option(all_args, json);
    const auto parsed = parse_bench(args);
    if (!parsed) {
        std::fprintf(stderr,
                     "lorvane-cli: bench needs a process name, --passes N (1 to %d) and --seconds D, and takes "
                     "--delay S and --name TEXT\n"
                     "usage: lorvane-cli bench PROCESS --passes N --seconds D [--delay S] [--name TEXT] [--json]\n",
                     most_passes);
        return exit_usage;
    }
    // Name and label are both checked before any waiting or capturing, so a refusal does not cost
    // the user a finished run.
    if (auto error = fps_monitor::process_name_error(parsed->process_name)) {
        print_error(*error);
        return exit_failed;
    }
    auto label = history::label_of(parsed->name);
    if (!label) {
        print_error(label.error());
        return exit_failed;
    }
    catch_stop_signals();
    CaptureHistory history;
    // The plan holds what was asked for, not what was reached: a run of 5 stopped after 2 keeps 5
    // here and has two capture ids.
    history::PassSetRecord set{
        .name = *label, .process_name = parsed->process_name, .plan = {parsed->passes, parsed->seconds, parsed->delay}};
    std::optional<std::string> failure;
    for (int pass = 1; pass <= parsed->passes && !failure; ++pass) {
        if (!wait_before_pass(pass, parsed->passes, parsed->delay)) {
            // The current pass has not begun, so it is not counted: a stop while waiting for pass
            // 3 of 5 reports 2 of 5.
            failure = fmt::format("the run was stopped after {} of {} passes", pass - 1, parsed->passes);
            break;
        }
        std::fprintf(stderr, "pass %d of %d: capturing %.1f s\n", pass, parsed->passes, parsed->seconds);
        const auto finished = capture_once(history, parsed->process_name, parsed->seconds);
        // Read after capture_once, whose finish callback records the capture. The branches below
        // rule out a failed or empty capture before they look at the saved id.
        const auto saved = history.last_save();
        if (!finished) {
            failure = fmt::format("pass {} failed: {}", pass, finished.error());
        } else if (finished->stats.total_frames == 0) {
            failure = fmt::format("pass {} failed: {}", pass, fps_monitor::no_frames_text(*finished));
        } else if (!saved.id) {
            failure = fmt::format("pass {} was not saved: {}", pass, saved.error.value_or("unknown"));
        } else {
            // Both lists grow together, so the same index means the same pass in each.
            set.capture_ids.push_back(*saved.id);
            set.excluded.push_back(false);
            std::fprintf(stderr, "pass %d: %.1f fps average, %.1f 1%% low (capture %lld)\n", pass,
                         finished->stats.avg_fps, finished->stats.fps_1_low, static_cast<long long>(*saved.id));
            if (stop_requested() || finished->game_exited) {
                // A pass cut short by a signal or the game's exit is kept; the run goes no further.
                failure = fmt::format("the run ended after {} of {} passes", pass, parsed->passes);
            }
        }
    }
    if (set.capture_ids.empty()) {
        print_error(failure.value_or("no pass was saved"));
        return exit_failed;
    }
    // The passes saved so far are a set, even when the run ended early.
    if (const auto first = history.get(set.capture_ids.front())) {
        // The set takes the game name of its first saved pass, or the process name when that
        // capture has none.
        set.game_name = first->value("game_name", parsed->process_name);
    }
    // Wall-clock time, unlike the steady clock used for the delay, because this value is stored
    // and must mean the same after a restart.
    set.created_at_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto id = history.save_set(set);
    if (!id) {
        print_error(id.error());
        return exit_failed;
    }
    // Prints the set as read back from the history, not the record built here.
    const int printed = print_set(history.get_set(*id), json);
    std::fprintf(stderr, "saved in the history as set %lld\n", static_cast<long long>(*id));
    if (failure) {
        // Reported last, so a shortened run still shows its saved set while the exit code tells a
        // script that the plan was not completed.
        print_error(*failure);
        return exit_failed;
    }
    return printed;
}

int run_set(std::span<const std::string_view> all_args) {
    bool json = false;
    const auto args = without_json_option(all_args, json);
    const auto usage = [] {
        std::fputs("usage: lorvane-cli set ID [--exclude PASS | --include PASS | --outlier-pct P] [--json]\n", stderr);
        return exit_usage;
    };
    if (args.empty()) {
        return usage();
    }
    std::int64_t id = 0;
    // The whole word must be a number from 1; this happens before the history is opened, so "7x"
    // or "0" costs nothing.
    if (const auto [end, error] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), id);
        error != std::errc{} || end != args[0].data() + args[0].size() || id < 1) {
        return usage();
    }
    CaptureHistory history;
    if (args.size() == 1) {
        return print_set(history.get_set(id), json);
    }
    // One word shows the set and three change it; a lone option without its value fits neither.
    if (args.size() != 3) {
        return usage();
    }
    if (args[1] == "--exclude" || args[1] == "--include") {
        const auto pass = whole_number(args[2]);
        // Passes count from 1. Whether the set has that many is left to exclude_pass, which serves
        // both options through its last argument.
        if (!pass || *pass < 1) {
            return usage();
        }
        return print_set(history.exclude_pass(id, *pass, args[1] == "--exclude"), json);
    }
    if (args[1] == "--outlier-pct") {
        double pct = 0;
        const auto [end, error] = std::from_chars(args[2].data(), args[2].data() + args[2].size(), pct);
        if (error != std::errc{} || end != args[2].data() + args[2].size()) {
            return usage();
        }
        // Only the number's form is checked above; its size goes to the history as given.
        return print_set(history.set_outlier_pct(id, pct), json);
    }
    return usage();
}

} // namespace lorvane::cli
