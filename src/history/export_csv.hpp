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

// Why an export failed, as a value: callers branch on `kind`, and the text is
// made where it is shown (export_error_text).
struct ExportError {
    enum class Kind {
        exists,      // a file of that name exists
        disk_full,   // the disk (or the user's quota) is full
        read_only,   // the folder is read-only or cannot be written
        names_taken, // write_free_file: `path` is the folder, every name tried was taken
        link,        // write_file_at: a symbolic link is at the path
        other,       // `reason` holds the system's words
    };
    Kind kind = Kind::other;
    std::filesystem::path path; // the file (the folder for names_taken)
    std::string reason;         // other: the system's message; names_taken: the first name tried
};

// "Cannot export to <path>: <why>", or for names_taken "Cannot export: <name> and
// 999 other names in <folder> are taken".
std::string export_error_text(const ExportError& error);

// Creates `path` and writes `text`; fails with Kind::exists when a file of that name exists.
[[nodiscard]] std::expected<void, ExportError> write_new_file(const std::filesystem::path& path, std::string_view text);

// How many names write_free_file tries: `name`, then "<stem> (2)<ext>" up to this number.
inline constexpr int free_name_attempts = 1000;

// Writes `text` into `dir` under `name`, or under "<stem> (2)<ext>", "(3)"...
// when that name is taken. The path written.
[[nodiscard]] std::expected<std::filesystem::path, ExportError>
write_free_file(const std::filesystem::path& dir, const std::string& name, std::string_view text);

} // namespace lorvane::history
