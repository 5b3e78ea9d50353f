// lorvane-cli's own tools beyond running one command.
#pragma once

#include <span>
#include <string_view>

namespace lorvane::cli {

// Exit codes: the answer printed; an error printed (the command's or the tool's);
// unusable arguments (with the usage text).
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// Writes `text` and a line feed to standard error with its control characters
// and bytes that are not UTF-8 made visible (\e, \xff): error texts carry
// names and versions from outside that must not reach the terminal raw.
void print_error(std::string_view text);

// `lorvane-cli watch`: prints every game event as one JSON line until interrupted.
int run_watch(std::span<const std::string_view> args);

// `lorvane-cli capture PROCESS [--seconds N]`: one frame-rate capture, its figures on stdout.
int run_capture(std::span<const std::string_view> args);

// `lorvane-cli bench PROCESS --passes N --seconds D [--delay S] [--name TEXT]`: a run plan of N
// passes saved as one set, its figures across passes on stdout.
int run_bench(std::span<const std::string_view> args);

// `lorvane-cli set ID [--exclude K | --include K | --outlier-pct P]`: a set of passes.
int run_set(std::span<const std::string_view> args);

// `lorvane-cli history`, `show ID`, `export ID [FILE] [--portable]`, `delete ID`,
// `import FILE [--process NAME] [--name TEXT]`, `note ID TEXT`, `report ID... [FILE]`: the capture
// history. `tool` is the first word.
int run_history(std::string_view tool, std::span<const std::string_view> args);

// True for the first words that run_history answers.
inline bool is_history_tool(std::string_view word) {
    return word == "history" || word == "show" || word == "export" || word == "delete" || word == "import" ||
           word == "note" || word == "report";
}

// `lorvane-cli analyze FILE [--process NAME]`: the figures of an existing capture file.
int run_analyze(std::span<const std::string_view> args);

// `lorvane-cli launch [--hud] -- COMMAND [ARGS...]`: starts a program ready to measure (Linux).
int run_launch(std::span<const std::string_view> args);

// `lorvane-cli launch-option [--hud]`: the Steam launch option for the same set-up.
int run_launch_option(std::span<const std::string_view> args);

} // namespace lorvane::cli
