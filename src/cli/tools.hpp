// lorvane-cli's own tools beyond running one command.
#pragma once

#include <span>
#include <string_view>

namespace lorvane::cli {

// `lorvane-cli watch`: prints every game event as one JSON line until interrupted.
int run_watch(std::span<const std::string_view> args);

// `lorvane-cli capture PROCESS [--seconds N]`: one frame-rate capture, its figures on stdout.
int run_capture(std::span<const std::string_view> args);

// `lorvane-cli history`, `show ID`, `export ID [FILE]`, `delete ID`: the
// capture history. `tool` is the first word.
int run_history(std::string_view tool, std::span<const std::string_view> args);

// True for the first words that run_history answers.
inline bool is_history_tool(std::string_view word) {
    return word == "history" || word == "show" || word == "export" || word == "delete";
}

} // namespace lorvane::cli
