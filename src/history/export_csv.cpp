#include "history/export_csv.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fmt/chrono.h>
#include <fmt/format.h>

namespace lorvane::history {
namespace {

template <typename Number> void append_number(std::string& out, Number value) {
    std::array<char, 32> buffer{};
    auto* const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    out.append(buffer.data(), end);
}

} // namespace

std::string capture_csv(std::span<const float> frame_times) {
    std::string out = "frame,elapsed_ms,frame_time_ms,fps\n";
    out.reserve(out.size() + frame_times.size() * 40);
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
        append_number(out, std::round(1'000'000.0 / ms) / 1000.0);
        out += '\n';
    }
    return out;
}

std::string export_file_name(const CaptureSummary& summary) {
    std::string process;
    for (const char c : summary.stats.process_name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        process += plain ? c : '_';
    }
    if (process.empty() || process.find_first_not_of('.') == std::string::npos) {
        process = "capture";
    }
    const auto started = std::chrono::floor<std::chrono::seconds>(
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(summary.started_at_ms)));
    return fmt::format("lorvane-{}-{:%Y%m%d-%H%M%S}-{}.csv", process, started, summary.id);
}

std::expected<std::filesystem::path, std::string> write_free_file(const std::filesystem::path& dir,
                                                                  const std::string& name, std::string_view text) {
    const std::filesystem::path first = dir / name;
    constexpr int attempts = 1000;
    for (int n = 1; n <= attempts; ++n) {
        // Put together on the path itself, which keeps any name on Windows.
        auto path = first;
        if (n > 1) {
            path.replace_filename(first.stem()) += fmt::format(" ({})", n);
            path += first.extension();
        }
        auto written = write_new_file(path, text);
        if (written) {
            return path;
        }
        if (!written.error().ends_with(file_exists_suffix)) {
            return std::unexpected(std::move(written.error()));
        }
    }
    return std::unexpected(
        fmt::format("Cannot export: {} and {} other names in {} are taken", name, attempts - 1, dir.string()));
}

} // namespace lorvane::history
