/*
 * Builds the text of a capture file in memory and, separately, writes any text to a chosen path.
 * The text runs from the magic line and one line of facts through each sensor and its points to
 * the frames as CSV. Writing either creates a new file or replaces an old one through a temporary
 * neighbour, and both ways go through write_new_file.
 */
#include "history/portable_file.hpp"

#include "common/json.hpp"
#include "frames/portable_capture.hpp"
#include "lorvane/version.hpp"

#include <array>
#include <charconv>
#include <fmt/format.h>
#include <random>
#include <system_error>

namespace lorvane::history {
namespace {

// to_chars gives the shortest text that reads back as the same float, whatever the locale. The
// buffer holds any such text, so only the end pointer is used.
void append_float(std::string& out, float value) {
    std::array<char, 32> buffer{};
    auto* const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    out.append(buffer.data(), end);
}

// JSON on one line; bytes that are not UTF-8 (a name from outside) become U+FFFD.
std::string json_line(const Json& value) {
    // A value that cannot be encoded becomes an empty object, so the line still holds JSON.
    auto text = encode_json(value);
    return text ? std::move(*text) : std::string("{}");
}

Json or_null(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

} // namespace

std::string portable_capture_text(const Capture& capture) {
    const auto& s = capture.summary;
    Json figures = fps_monitor::to_json(s.stats);
    // These three stand at the top level of the facts, so they are not repeated among the figures.
    figures.erase("process_name");
    figures.erase("total_frames");
    figures.erase("duration_secs");
    const auto more = capture.figures ? *capture.figures : analysis::compute_frame_figures(capture.frame_times);
    const Json more_json = analysis::to_json(more);
    // Merged flat into the stats; a key present in both takes the value from here.
    for (const auto& [key, value] : more_json.items()) {
        figures[key] = value;
    }
    const Json meta{{"name", or_null(s.label)},
                    {"note", or_null(s.note)},
                    {"game", s.game_name},
                    {"process", s.stats.process_name},
                    {"started_at_ms", s.started_at_ms},
                    {"source", s.source},
                    {"source_version", nullptr}, // the history does not keep it
                    {"written_by", "Lorvane " LORVANE_VERSION_TEXT},
                    {"machine", to_json(s.hardware)},
                    {"warnings", s.warnings},
                    {"duration_secs", s.stats.duration_secs},
                    {"total_frames", s.stats.total_frames},
                    {"frames", capture.frame_times.size()},
                    {"figures", std::move(figures)}};
    std::string out = fmt::format("{}{}\n", fps_monitor::portable_magic, fps_monitor::portable_version);
    out += std::string(fps_monitor::portable_meta_prefix) + json_line(meta) + '\n';
    for (const auto& sensor : capture.sensors) {
        // The count covers all the point lines that follow for this sensor. A sensor without
        // points has this line only.
        out += std::string(fps_monitor::portable_sensor_prefix) +
               json_line(Json{{"key", sensor.key},
                              {"unit", sensor.unit},
                              {"average", sensor.average},
                              {"peak", sensor.peak},
                              {"secs", sensor.secs},
                              {"points", sensor.points.size()}}) +
               '\n';
        // Five points at two a line would make three lines, the last with one point. Each point is
        // time:value, with a space between points.
        for (std::size_t i = 0; i < sensor.points.size(); i += fps_monitor::portable_points_per_line) {
            out += fps_monitor::portable_points_prefix;
            const std::size_t end = std::min(sensor.points.size(), i + fps_monitor::portable_points_per_line);
            for (std::size_t k = i; k < end; ++k) {
                if (k > i) {
                    out += ' ';
                }
                append_float(out, sensor.points[k].secs);
                out += ':';
                append_float(out, sensor.points[k].value);
            }
            out += '\n';
        }
    }
    out += capture_csv(capture.frame_times);
    return out;
}

std::expected<void, ExportError> write_file_at(const std::filesystem::path& path, std::string_view text, bool replace) {
    std::error_code ec;
    // Looks at the link itself, so a link is refused even when its target is gone.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::is_symlink(status)) {
        return std::unexpected(ExportError{.kind = ExportError::Kind::link, .path = path, .reason = {}});
    }
    if (!replace || !std::filesystem::exists(status)) {
        return write_new_file(path, text);
    }
    // A folder or a device is never replaced, even when `replace` is set.
    if (!std::filesystem::is_regular_file(status)) {
        return std::unexpected(
            ExportError{.kind = ExportError::Kind::other, .path = path, .reason = "it is not a regular file"});
    }
    // Written beside it under a name of its own, then moved over it: a failure
    // leaves the old file whole, and the move replaces a link that appeared
    // meanwhile instead of following it.
    std::random_device random;
    // Staying in the same folder keeps the rename within one file system, where it can replace the
    // target in one step.
    auto part = path;
    part += fmt::format(".{:08x}.part", random());
    if (auto written = write_new_file(part, text); !written) {
        // The error names the path the user chose, not the temporary one.
        return std::unexpected(
            ExportError{.kind = written.error().kind, .path = path, .reason = written.error().reason});
    }
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return std::unexpected(ExportError{.kind = ExportError::Kind::other, .path = path, .reason = ec.message()});
    }
    return {};
}

} // namespace lorvane::history
