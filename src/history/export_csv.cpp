/*
 * Builds the CSV text of a capture, proposes a file name for it, and saves text under the first
 * name that is free. The three steps are independent: capture_csv and export_file_name only make
 * strings, and write_free_file takes any name and text. Failures travel as ExportError values and
 * become words only in export_error_text.
 */
#include "history/export_csv.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fmt/chrono.h>
#include <fmt/format.h>

namespace lorvane::history {
namespace {

// to_chars ignores the locale, so the decimal mark is always a point, and it writes the shortest
// text that reads back as the same value. Keeping the caller's type matters: 16.6 held as a float
// prints "16.6", but widened to double it would print a long tail of digits.
template <typename Number> void append_number(std::string& out, Number value) {
    std::array<char, 32> buffer{};
    auto* const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    out.append(buffer.data(), end);
}

} // namespace

std::string capture_csv(std::span<const float> frame_times) {
    std::string out = "frame,elapsed_ms,frame_time_ms,fps\n";
    // About 40 bytes a row, an estimate that only saves reallocations; longer rows still fit.
    out.reserve(out.size() + frame_times.size() * 40);
    // Summed unrounded and in double, so rounding in the printed column does not build up over a
    // long capture.
    double elapsed = 0;
    std::size_t number = 0;
    for (const float ms : frame_times) {
        elapsed += ms;
        out += std::to_string(++number);
        out += ',';
        append_number(out, std::round(elapsed * 1000.0) / 1000.0);
        out += ',';
        append_number(out, ms);
        out += ',';
        // Scaled by 1000 before rounding to keep three decimals. Frames of 16.6 and 16.7 ms give
        // the rows "1,16.6,16.6,60.241" and "2,33.3,16.7,59.88".
        append_number(out, std::round(1'000'000.0 / ms) / 1000.0);
        out += '\n';
    }
    return out;
}

std::string export_file_name(const CaptureSummary& summary) {
    std::string process;
    // Works byte by byte, replacing rather than dropping: "My Game.exe" becomes "My_Game.exe", and
    // a two-byte UTF-8 letter becomes "__".
    for (const char c : summary.stats.process_name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        process += plain ? c : '_';
    }
    // A name that is empty or nothing but dots says nothing about the process, so a fixed word
    // takes its place.
    if (process.empty() || process.find_first_not_of('.') == std::string::npos) {
        process = "capture";
    }
    // UTC by gmtime: fmt 9 formats a system_clock time in the local zone.
    const auto started = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(summary.started_at_ms));
    return fmt::format("lorvane-{}-{:%Y%m%d-%H%M%S}-{}.csv", process,
                       fmt::gmtime(static_cast<std::time_t>(started.count())), summary.id);
}

std::string export_error_text(const ExportError& error) {
    using Kind = ExportError::Kind;
    switch (error.kind) {
    case Kind::exists:
        return fmt::format("Cannot export to {}: a file of that name exists", error.path.string());
    case Kind::disk_full:
        return fmt::format("Cannot export to {}: the disk is full", error.path.string());
    case Kind::read_only:
        return fmt::format("Cannot export to {}: the folder is read-only or cannot be written", error.path.string());
    // Here `reason` is a file name and `path` the folder, unlike in the other kinds; the first
    // name is spelled out, hence the minus one.
    case Kind::names_taken:
        return fmt::format("Cannot export: {} and {} other names in {} are taken", error.reason, free_name_attempts - 1,
                           error.path.string());
    case Kind::link:
        return fmt::format("Cannot export to {}: it is a symbolic link (Lorvane does not write through links)",
                           error.path.string());
    case Kind::other:
        break;
    }
    return fmt::format("Cannot export to {}: {}", error.path.string(), error.reason);
}

// Does not look whether a name is free beforehand: it tries to create the file and lets
// Kind::exists move it on, so a file appearing meanwhile is not overwritten.
std::expected<std::filesystem::path, ExportError> write_free_file(const std::filesystem::path& dir,
                                                                  const std::string& name, std::string_view text) {
    const std::filesystem::path first = dir / name;
    for (int n = 1; n <= free_name_attempts; ++n) {
        // Put together on the path itself, which keeps any name on Windows.
        auto path = first;
        if (n > 1) {
            // Built from `first` each time so that suffixes do not pile up: "a.csv" gives "a
            // (2).csv", then "a (3).csv".
            path.replace_filename(first.stem()) += fmt::format(" ({})", n);
            path += first.extension();
        }
        auto written = write_new_file(path, text);
        if (written) {
            return path;
        }
        // Another name would not cure a full disk or a read-only folder, so any other error ends
        // the search.
        if (written.error().kind != ExportError::Kind::exists) {
            return std::unexpected(std::move(written.error()));
        }
    }
    return std::unexpected(ExportError{.kind = ExportError::Kind::names_taken, .path = dir, .reason = name});
}

} // namespace lorvane::history
