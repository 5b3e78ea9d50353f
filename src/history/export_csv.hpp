// A capture as CSV, and writing it to a new file that never replaces one.
#pragma once

#include "history/history.hpp"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace lorvane::history {

// "frame,elapsed_ms,frame_time_ms,fps", then one line per frame: its number
// from 1, the time at its end, its time and 1000 / its time.
std::string capture_csv(std::span<const float> frame_times);

// "lorvane-<process>-<UTC start time>-<id>.csv", the process name cut to
// letters, digits, '.', '-' and '_'.
std::string export_file_name(const CaptureSummary& summary);

inline constexpr std::string_view file_exists_suffix = ": a file of that name exists";

// Creates `path` and writes `text`; fails when a file of that name exists.
// The error text says what went wrong (exists, full disk, read-only folder).
[[nodiscard]] std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view text);

// Writes `text` into `dir` under `name`, or under "<stem> (2)<ext>", "(3)"...
// when that name is taken. The path written.
[[nodiscard]] std::expected<std::filesystem::path, std::string>
write_free_file(const std::filesystem::path& dir, const std::string& name, std::string_view text);

} // namespace lorvane::history
