// How the tools print an answer: a short table for a person at a terminal,
// JSON for a script. JSON whenever standard output is not a terminal, so a
// pipe or a file gets what it always got, or when --json asks for it.
#pragma once

#include "common/json.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::cli {

// The arguments without --json; `json` says whether JSON is to be printed.
std::vector<std::string_view> without_json_option(std::span<const std::string_view> args, bool& json);

// What a table is made of.
enum class Table {
    figures, // the figures of one capture (capture, analyze)
    history, // the saved captures, one a line
    capture, // one saved capture (show)
    set,     // a set of passes (bench, set)
};

// Prints `answer` as JSON or as the table; an error goes to standard error.
// Answers an exit code.
int print_answer(const std::expected<Json, std::string>& answer, bool json, Table table);

// The table's text, ending in a line feed. Every value is outside input: a
// missing or odd one is shown as "–", never thrown on.
std::string table_text(const Json& answer, Table table);

// "1.5 s" below a minute, "10 min 1 s", "2 h 0 min 5 s"; "–" for no duration.
std::string duration_text(double seconds);

// The local date and time ("2026-12-17 13:02", with seconds "…:02:41"); empty
// for a time beyond what the calendar functions take.
std::string local_time(std::int64_t unix_ms, bool with_seconds);

// A name from outside made safe for the terminal: valid UTF-8 and no control
// characters (each shown as '?').
std::string terminal_text(std::string_view text);

} // namespace lorvane::cli
