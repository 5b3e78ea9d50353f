#include "frames/mangohud_log.hpp"

#include "frames/frame_source.hpp"

#include "frames/csv_fields.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <utility>

namespace lorvane::fps_monitor {
namespace {

// fps x frametime is about 1e6 for microseconds and 1e3 for milliseconds; the
// geometric middle keeps a frame-time spike against an averaged fps on its side.
constexpr double unit_threshold = 31622.8;

} // namespace

bool is_mangohud_log_start(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line.starts_with("os,cpu,gpu,") || line == "v1" || line.starts_with("fps,frametime,");
}

void MangoHudLogReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        if (const auto column = bulk_column(); column && m_partial.empty() && !m_skipping) {
            const std::size_t read = read_rows(bytes, *column);
            m_consumed += read;
            bytes.remove_prefix(read);
            if (bytes.empty()) {
                return;
            }
        }
        const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
        const bool ended = lf != nullptr;
        const std::size_t length =
            ended ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) : bytes.size();
        if (m_skipping || m_partial.size() + length > max_line) {
            bytes.remove_prefix(skip_long_line(length, ended));
            continue;
        }
        if (!ended) {
            m_partial.append(bytes);
            return;
        }
        end_line(bytes.substr(0, length));
        bytes.remove_prefix(length + 1);
    }
}

std::size_t MangoHudLogReader::skip_long_line(std::size_t length, bool ended) {
    // Too long for a row: dropped as it comes, so memory stays bounded
    // whatever the file holds; the rest of the log still counts.
    if (!m_skipping) {
        ++m_long_lines;
        m_probe_last_ns.reset();
        m_consumed += m_partial.size();
        m_partial.clear();
    }
    const std::size_t used = ended ? length + 1 : length;
    m_consumed += used;
    m_skipping = !ended;
    return used;
}

void MangoHudLogReader::end_line(std::string_view rest) {
    if (m_partial.empty()) {
        parse_line(rest);
    } else {
        m_partial.append(rest);
        parse_line(m_partial);
        m_consumed += m_partial.size() - rest.size();
        m_partial.clear();
    }
    m_consumed += rest.size() + 1;
}

std::optional<std::size_t> MangoHudLogReader::bulk_column() const {
    if (m_unit == FrameTimeUnit::unknown && m_fps_column) {
        return std::nullopt;
    }
    if (m_elapsed_column && (m_raw.empty() || m_probed < probe_rows)) {
        return std::nullopt;
    }
    return m_frametime_column;
}

std::size_t MangoHudLogReader::read_rows(std::string_view bytes, std::size_t column) {
    // A row is at least a digit and a line feed; the store grows by a quarter, not double.
    reserve_frames(m_raw, bytes.size() / 2);
    const PlainRows rows = read_plain_rows(bytes, column, max_line, m_raw);
    if (!rows.last.empty()) {
        keep_elapsed_of(rows.last);
    }
    return rows.length;
}

void MangoHudLogReader::finish() {
    m_skipping = false;
    if (!m_partial.empty()) {
        parse_line(m_partial);
        m_consumed += m_partial.size();
        m_partial.clear();
    }
}

void MangoHudLogReader::parse_line(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("os,cpu,gpu,") || line == "v1") {
        start_section();
        return;
    }
    if (line.starts_with("fps,") && try_header(line)) {
        return;
    }
    if (m_frametime_column) {
        parse_row(line);
    }
}

void MangoHudLogReader::start_section() {
    m_frametime_column.reset();
    m_fps_column.reset();
    m_elapsed_column.reset();
    m_unit = FrameTimeUnit::unknown;
    m_raw.clear();
    m_bad_rows = 0;
    m_long_lines = 0;
    m_first_elapsed_ns.reset();
    m_last_elapsed.clear();
    m_probe.clear();
    m_probed = 0;
    m_probe_last_ns.reset();
}

void MangoHudLogReader::keep_elapsed_of(std::string_view row) {
    if (m_elapsed_column) {
        m_last_elapsed.assign(elapsed_of(row).value_or(""));
    }
}

std::optional<std::string_view> MangoHudLogReader::elapsed_of(std::string_view row) const {
    if (!m_elapsed_column) {
        return std::nullopt;
    }
    return m_elapsed_last ? std::optional(last_field(row)) : field_at(row, *m_elapsed_column);
}

bool MangoHudLogReader::try_header(std::string_view line) {
    std::vector<std::string_view> fields; // into `line`: not kept past this call
    split_fields(line, std::string_view::npos, fields);
    const auto frametime = column_named(fields, "frametime");
    if (!frametime) {
        return false;
    }
    // A header without the system-info line before it still opens a section.
    start_section();
    m_frametime_column = frametime;
    m_fps_column = column_named(fields, "fps");
    m_elapsed_column = column_named(fields, "elapsed");
    m_elapsed_last = m_elapsed_column == fields.size() - 1;
    return true;
}

void MangoHudLogReader::parse_row(std::string_view line) {
    if (!m_frametime_column) {
        return;
    }
    const auto frametime = field_at(line, *m_frametime_column);
    const auto raw = frametime ? decimal_number(line, *frametime) : std::nullopt;
    if (!raw || !(*raw > 0) || !std::isfinite(static_cast<float>(*raw))) {
        // A blank line (a log's last) is no row.
        m_bad_rows += line.empty() ? 0U : 1U;
        if (!line.empty()) {
            m_probe_last_ns.reset(); // a step across a lost row would look like sampling
        }
        return;
    }
    if (m_unit == FrameTimeUnit::unknown && m_fps_column) {
        const auto fps_field = field_at(line, *m_fps_column);
        const auto fps = fps_field ? decimal_number(*fps_field) : std::nullopt;
        if (fps && *fps > 0) {
            m_unit = *fps * *raw > unit_threshold ? FrameTimeUnit::microseconds : FrameTimeUnit::milliseconds;
        }
    }
    if (m_elapsed_column) {
        note_clock(line, *raw);
    }
    reserve_frames(m_raw, 1);
    m_raw.push_back(static_cast<float>(*raw));
}

void MangoHudLogReader::note_clock(std::string_view row, double raw) {
    // Beyond the probe only the first and the last row's clock count. Rows read one at a
    // time are few (a section's first, CRLF logs); the bulk keeps its last row's clock
    // once a block.
    if (m_raw.empty() || m_probed < probe_rows) {
        const auto field = elapsed_of(row);
        const auto elapsed = field ? decimal_number(*field) : std::nullopt;
        if (m_raw.empty()) {
            m_first_elapsed_ns = elapsed;
        }
        if (m_probed < probe_rows) {
            ++m_probed;
            if (elapsed && m_probe_last_ns) {
                m_probe.push_back({*elapsed - *m_probe_last_ns, static_cast<float>(raw)});
            }
            m_probe_last_ns = elapsed;
        }
    }
    keep_elapsed_of(row);
}

// A row a frame puts each row's clock one frame time after the row before, whatever the
// frame rate does; rows at an interval step by that interval, several frame times. The
// medians keep a few slow frames of a sampled log from hiding it, and asking most rows
// to agree keeps the frames of a stuttering game logged one by one from looking sampled.
std::optional<LogSampling> MangoHudLogReader::sampling(float scale) const {
    constexpr std::size_t least_steps = 3;
    if (m_probe.size() < least_steps) {
        return std::nullopt;
    }
    std::vector<double> steps_ms;
    std::vector<double> frames_ms;
    steps_ms.reserve(m_probe.size());
    frames_ms.reserve(m_probe.size());
    std::size_t agreeing = 0;
    for (const auto& [step_ns, raw] : m_probe) {
        const double step_ms = step_ns / 1e6;
        const double frame_ms = static_cast<double>(raw) * scale;
        steps_ms.push_back(step_ms);
        frames_ms.push_back(frame_ms);
        agreeing += step_ms >= 1.5 * frame_ms ? 1U : 0U;
    }
    const auto median = [](std::vector<double>& values) {
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::ranges::nth_element(values, middle);
        return *middle;
    };
    const double step_ms = median(steps_ms);
    const double frame_ms = median(frames_ms);
    // MangoHud's interval is a whole number of milliseconds.
    if (!(step_ms >= 2 * frame_ms) || step_ms < 1 || agreeing * 3 < m_probe.size() * 2) {
        return std::nullopt;
    }
    constexpr double longest_ms = 4e9; // within the count's type, whatever the clock says
    return LogSampling{.interval_ms = static_cast<std::uint32_t>(std::llround(std::min(step_ms, longest_ms)))};
}

FrameTimeUnit MangoHudLogReader::effective_unit() const {
    if (m_unit != FrameTimeUnit::unknown || m_raw.empty()) {
        return m_unit;
    }
    // No row with an fps to compare: 200 as microseconds is a 5000 fps frame, as milliseconds a 5 fps one.
    return m_raw.front() >= 200.0F ? FrameTimeUnit::microseconds : FrameTimeUnit::milliseconds;
}

std::optional<double> MangoHudLogReader::recent_fps() const {
    return fps_monitor::recent_fps(m_raw, effective_unit() == FrameTimeUnit::microseconds ? 0.001 : 1.0);
}

LogFrames MangoHudLogReader::frames_in_ms() const {
    return to_ms(m_raw);
}

LogFrames MangoHudLogReader::take_frames_in_ms() {
    return to_ms(std::exchange(m_raw, {}));
}

LogFrames MangoHudLogReader::to_ms(std::vector<float> raw) const {
    LogFrames out;
    out.bad_rows = m_bad_rows;
    out.long_lines = m_long_lines;
    out.frame_times = std::move(raw);
    const float scale = effective_unit() == FrameTimeUnit::microseconds ? 0.001F : 1.0F;
    // The range is known only once the unit is: rows outside it are dropped here.
    if (scale != 1.0F) {
        for (float& value : out.frame_times) {
            value *= scale;
        }
    }
    // Written as the range it keeps, so that a NaN falls outside it.
    const auto in_range = [](float value) { return value > 0.0F && value <= max_frame_ms; };
    const auto kept = std::ranges::remove_if(out.frame_times, std::not_fn(in_range));
    out.bad_rows += static_cast<std::uint64_t>(kept.size());
    out.frame_times.erase(kept.begin(), kept.end());
    if (out.frame_times.empty()) {
        return out;
    }
    out.sampled = sampling(scale);
    if (out.sampled) {
        out.sampled->rows = out.frame_times.size();
    }
    const auto last_elapsed_ns = decimal_number(m_last_elapsed);
    if (m_first_elapsed_ns && last_elapsed_ns) {
        // Each row's elapsed is taken as its frame ends: the first frame began one frame time earlier.
        const double span_ns = *last_elapsed_ns - *m_first_elapsed_ns;
        out.first_elapsed_ms = *m_first_elapsed_ns / 1e6;
        const double secs = span_ns / 1e9 + static_cast<double>(out.frame_times.front()) / 1000.0;
        // A clock that goes backwards says nothing: the frames' own sum does.
        out.duration_secs = std::isfinite(secs) && secs > 0
                                ? secs
                                : std::accumulate(out.frame_times.begin(), out.frame_times.end(), 0.0) / 1000.0;
    }
    return out;
}

std::vector<std::string> skipped_warnings(const LogFrames& frames) {
    std::vector<std::string> warnings;
    if (frames.long_lines > 0) {
        warnings.push_back(std::to_string(frames.long_lines) + " lines longer than " +
                           std::to_string(MangoHudLogReader::max_line / 1024) + " KiB were skipped");
    }
    if (frames.bad_rows > 0) {
        warnings.push_back(std::to_string(frames.bad_rows) +
                           " rows without a frame time between 0 and 60000 ms were skipped");
    }
    return warnings;
}

std::expected<LogFrames, std::string> parse_mangohud_log(std::string_view text) {
    MangoHudLogReader reader;
    reader.feed(text);
    reader.finish();
    if (!reader.has_header()) {
        return std::unexpected(std::string("no MangoHud frame header (fps,frametime,...)"));
    }
    return reader.frames_in_ms();
}

} // namespace lorvane::fps_monitor
