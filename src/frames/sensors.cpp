#include "frames/sensors.hpp"

#include "frames/capture_parser.hpp"
#include "frames/csv_fields.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace lorvane::fps_monitor {
namespace {

struct KnownColumn {
    std::string_view name; // as the file's header spells it
    std::string_view key;
    std::string_view unit;
    double scale;
};

constexpr double bytes_per_gib = 1024.0 * 1024.0 * 1024.0;

// Every MangoHud layout's sensor columns (0.6.2 on; swap_used and process_rss from 0.7,
// cpu_power from 0.8, cpu_mhz from 0.8.2). Its names serve as the keys.
constexpr std::array mangohud_columns = {
    KnownColumn{"cpu_load", "cpu_load", "%", 1},
    KnownColumn{"cpu_power", "cpu_power", "W", 1},
    KnownColumn{"gpu_load", "gpu_load", "%", 1},
    KnownColumn{"cpu_temp", "cpu_temp", "°C", 1},
    KnownColumn{"gpu_temp", "gpu_temp", "°C", 1},
    KnownColumn{"gpu_core_clock", "gpu_core_clock", "MHz", 1},
    KnownColumn{"gpu_mem_clock", "gpu_mem_clock", "MHz", 1},
    KnownColumn{"gpu_vram_used", "gpu_vram_used", "GiB", 1},
    KnownColumn{"gpu_power", "gpu_power", "W", 1},
    KnownColumn{"ram_used", "ram_used", "GiB", 1},
    KnownColumn{"swap_used", "swap_used", "GiB", 1},
    KnownColumn{"process_rss", "process_rss", "GiB", 1},
    KnownColumn{"cpu_mhz", "cpu_mhz", "MHz", 1},
};

// PresentMon 2.x's telemetry columns, under the keys of the same readings in a MangoHud
// log so that captures of both compare. Memory comes in bytes.
constexpr std::array presentmon_columns = {
    KnownColumn{"CPUUtilization", "cpu_load", "%", 1},
    KnownColumn{"CPUPower", "cpu_power", "W", 1},
    KnownColumn{"GPUUtilization", "gpu_load", "%", 1},
    KnownColumn{"CPUTemperature", "cpu_temp", "°C", 1},
    KnownColumn{"GPUTemperature", "gpu_temp", "°C", 1},
    KnownColumn{"GPUFrequency", "gpu_core_clock", "MHz", 1},
    KnownColumn{"GPUMemoryFrequency", "gpu_mem_clock", "MHz", 1},
    KnownColumn{"GPUMemorySizeUsed", "gpu_vram_used", "GiB", 1 / bytes_per_gib},
    KnownColumn{"GPUMemUsed", "gpu_vram_used", "GiB", 1 / bytes_per_gib},
    KnownColumn{"GPUPower", "gpu_power", "W", 1},
    KnownColumn{"CPUFrequency", "cpu_mhz", "MHz", 1},
    KnownColumn{"GPUMemoryTemperature", "gpu_mem_temp", "°C", 1},
    KnownColumn{"GPUMemoryPower", "gpu_mem_power", "W", 1},
};

// fps x frametime: about 1e6 for microseconds (MangoHud up to 0.6.8), 1e3 for milliseconds.
constexpr double microseconds_threshold = 31622.8;

std::optional<double> number_at(const std::vector<std::string_view>& fields, std::optional<std::size_t> column) {
    return column && *column < fields.size() ? decimal_number(fields[*column]) : std::nullopt;
}

// A float value as the double its shortest spelling reads as: 1.53087, not 1.5308699607849121.
double as_written(float value) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    double out = value;
    std::from_chars(text.data(), written.ptr, out);
    return out;
}

} // namespace

bool SensorSeries::absent() const {
    return std::ranges::all_of(points, [](const SensorPoint& point) { return point.value == 0; });
}

SensorTrack::SensorTrack(std::string key, std::string unit, double step_secs)
    : m_series{.key = std::move(key), .unit = std::move(unit)}, m_step_secs(step_secs) {}

void SensorTrack::add(float secs, float value) {
    if (m_last && m_last->value == value) {
        return;
    }
    const SensorPoint point{secs, value};
    // Within the count's range whatever a file's clock says (a float may even be infinite).
    const double at = secs > 0 ? std::min(static_cast<double>(secs), 1e12) : 0.0;
    const auto step = static_cast<std::int64_t>(std::floor(at / m_step_secs));
    if (step != m_step) {
        close_step();
        m_step = step;
        m_low = m_high = point;
    } else {
        m_low = value < m_low.value ? point : m_low;
        m_high = value > m_high.value ? point : m_high;
    }
    if (m_last) {
        const double held = std::max(0.0, static_cast<double>(secs) - m_last->secs);
        m_weighted += held * m_last->value;
        m_span += held;
        m_peak = std::max(m_peak, value);
    } else {
        m_peak = value;
    }
    m_last = point;
    m_plain += value;
    ++m_readings;
}

void SensorTrack::close_step() {
    if (m_step >= 0 && m_last) {
        step_points(m_series.points, *m_last);
    }
}

void SensorTrack::step_points(std::vector<SensorPoint>& out, SensorPoint last) const {
    // The step's lowest, highest and last reading, each once, in time order.
    std::array<SensorPoint, 3> kept{m_low, m_high, last};
    std::ranges::sort(kept, {}, &SensorPoint::secs);
    const auto repeated = std::ranges::unique(kept);
    out.insert(out.end(), kept.begin(), repeated.begin());
}

SensorSeries SensorTrack::finish(double end_secs) const {
    SensorSeries out = m_series;
    if (!m_last) {
        return out;
    }
    step_points(out.points, *m_last);
    const double held = std::max(0.0, end_secs - m_last->secs);
    const double weighted = m_weighted + held * m_last->value;
    out.secs = m_span + held;
    // The peak as the float was written: an average of a constant reading would otherwise
    // come out above it in the last digits.
    out.peak = as_written(m_peak);
    // Readings without a span (one row) still have their values: their mean then.
    const double average = out.secs > 0 ? weighted / out.secs : m_plain / static_cast<double>(m_readings);
    out.average = std::min(average, out.peak);
    return out;
}

std::vector<SensorPoint> chart_points(const SensorSeries& series, double end_secs, std::size_t steps) {
    const double step = std::max(sensor_step_secs, end_secs / static_cast<double>(std::max<std::size_t>(steps, 1)));
    if (series.points.size() <= 3 * steps) {
        return series.points;
    }
    SensorTrack track(series.key, series.unit, step);
    for (const auto& point : series.points) {
        track.add(point.secs, point.value);
    }
    return track.finish(end_secs).points;
}

std::vector<SensorSummary> summarize_sensors(const std::vector<SensorSeries>& sensors) {
    std::vector<SensorSummary> out;
    for (const auto& series : sensors) {
        if (!series.absent()) {
            out.push_back({.key = series.key, .unit = series.unit, .average = series.average, .peak = series.peak});
        }
    }
    return out;
}

void append_sensors(std::vector<SensorSeries>& sensors, std::vector<SensorSeries> later, double offset_secs) {
    for (auto& next : later) {
        for (auto& point : next.points) {
            point.secs = static_cast<float>(point.secs + offset_secs);
        }
        const auto same = std::ranges::find(sensors, next.key, &SensorSeries::key);
        if (same == sensors.end()) {
            sensors.push_back(std::move(next));
            continue;
        }
        const double secs = same->secs + next.secs;
        if (secs > 0) {
            same->average = (same->average * same->secs + next.average * next.secs) / secs;
        }
        same->secs = secs;
        same->peak = std::max(same->peak, next.peak);
        same->points.insert(same->points.end(), next.points.begin(), next.points.end());
    }
}

void keep_sensors_from(std::vector<SensorSeries>& sensors, double from_secs, double end_secs) {
    for (auto& series : sensors) {
        SensorTrack track(series.key, series.unit);
        const auto after =
            std::ranges::upper_bound(series.points, static_cast<float>(from_secs), {}, &SensorPoint::secs);
        if (after != series.points.begin()) {
            track.add(0, std::prev(after)->value);
        }
        for (auto point = after; point != series.points.end(); ++point) {
            track.add(static_cast<float>(point->secs - from_secs), point->value);
        }
        series = track.finish(end_secs - from_secs);
    }
}

SensorReader::SensorReader(Format format, std::string_view process)
    : m_format(format), m_process(process.empty() ? std::string() : comparable_process_name(process)) {}

void SensorReader::feed(std::string_view bytes) {
    feed_lines(m_partial, bytes, [this](std::string_view text) {
        line(text);
        return true;
    });
}

void SensorReader::finish() {
    if (!m_partial.empty()) {
        line(m_partial);
        m_partial.clear();
    }
}

std::vector<SensorSeries> SensorReader::take(double end_secs) {
    m_columns.clear();
    std::vector<SensorSeries> out;
    out.reserve(m_series.size());
    for (const auto& track : m_series) {
        out.push_back(track.finish(end_secs));
    }
    m_series.clear();
    return out;
}

void SensorReader::line(std::string_view text) {
    ++m_lines;
    if (text.starts_with(utf8_bom)) {
        text.remove_prefix(utf8_bom.size());
    }
    if (text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    if (m_format == Format::mangohud) {
        // A new section (logging started again) replaces what came before.
        if (text.starts_with("os,cpu,gpu,") || text == "v1") {
            m_have_header = false;
            m_columns.clear();
            m_series.clear();
            return;
        }
        if (text.starts_with("fps,") && try_header(text)) {
            return;
        }
    } else if (!m_have_header) {
        // PresentMon's header comes within its first lines; later ones are rows only.
        if (m_lines <= header_search_lines) {
            try_header(text);
        }
        return;
    }
    if (m_have_header && !m_columns.empty()) {
        row(text);
    }
}

bool SensorReader::try_header(std::string_view text) {
    split_fields(text, std::string_view::npos, m_fields);
    if (m_format == Format::mangohud) {
        m_frame_column = column_named(m_fields, "frametime");
        m_fps_column = column_named(m_fields, "fps");
        m_elapsed_column = column_named(m_fields, "elapsed");
    } else {
        m_frame_column = column_named(m_fields, "MsBetweenPresents");
        if (!m_frame_column) {
            m_frame_column = column_named(m_fields, "FrameTime");
        }
        if (!m_frame_column && column_named(m_fields, "CPUWait")) {
            m_frame_column = column_named(m_fields, "CPUBusy");
            m_second_column = column_named(m_fields, "CPUWait");
        }
        m_application_column = column_named(m_fields, "Application");
    }
    if (!m_frame_column) {
        return false;
    }
    m_have_header = true;
    m_columns.clear();
    m_series.clear();
    m_first_elapsed.reset();
    m_frames_secs = 0;
    const auto add_known = [&](const auto& known) {
        for (const auto& column : known) {
            const auto index = column_named(m_fields, column.name);
            const bool taken = std::ranges::any_of(m_series, [&](const auto& s) { return s.key() == column.key; });
            if (index && !taken) {
                m_columns.push_back({.index = *index, .scale = column.scale, .last = {}});
                m_series.emplace_back(std::string(column.key), std::string(column.unit));
            }
        }
    };
    if (m_format == Format::mangohud) {
        add_known(mangohud_columns);
    } else {
        add_known(presentmon_columns);
    }
    return true;
}

std::optional<double> SensorReader::row_time(const std::vector<std::string_view>& fields) {
    // MangoHud's own clock (ns since logging started) where the log has it; else the
    // frames' running sum, as a PresentMon capture's duration is.
    if (m_elapsed_column) {
        const auto elapsed = number_at(fields, m_elapsed_column);
        if (!elapsed) {
            return std::nullopt;
        }
        if (!m_first_elapsed) {
            m_first_elapsed = elapsed;
        }
        return std::max(0.0, (*elapsed - *m_first_elapsed) / 1e9);
    }
    auto frame_ms = number_at(fields, m_frame_column);
    if (!frame_ms || !(*frame_ms > 0)) {
        return std::nullopt;
    }
    if (m_second_column) {
        *frame_ms += number_at(fields, m_second_column).value_or(0);
    }
    if (m_format == Format::mangohud) {
        const auto fps = number_at(fields, m_fps_column);
        if (fps && *fps * *frame_ms > microseconds_threshold) {
            *frame_ms /= 1000;
        }
    }
    const double secs = m_frames_secs;
    m_frames_secs += *frame_ms / 1000;
    return secs;
}

void SensorReader::row(std::string_view text) {
    split_fields(text, std::string_view::npos, m_fields);
    if (m_application_column && !m_process.empty()) {
        if (*m_application_column >= m_fields.size() ||
            comparable_process_name(process_of_application(m_fields[*m_application_column])) != m_process) {
            return;
        }
    }
    // Readings repeat over many rows: with a clock of its own the row's time is needed
    // only where one changes. The frames' running sum needs every row.
    const bool lazy = m_elapsed_column && m_first_elapsed;
    // NaN while not yet known (a plain double: GCC 12 at -O3 takes an optional's
    // value for uninitialised here).
    double secs = std::numeric_limits<double>::quiet_NaN();
    if (!lazy) {
        const auto known = row_time(m_fields);
        if (!known || !std::isfinite(*known)) {
            return; // a row without a frame is no moment of the capture
        }
        secs = *known;
    }
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        Column& column = m_columns[i];
        if (column.index >= m_fields.size() || m_fields[column.index] == column.last) {
            continue;
        }
        // "NA" (PresentMon: not available this frame), blanks and text are no reading.
        const auto value = decimal_number(m_fields[column.index]);
        if (!value) {
            continue;
        }
        if (std::isnan(secs)) {
            const auto known = row_time(m_fields);
            if (!known || !std::isfinite(*known)) {
                return;
            }
            secs = *known;
        }
        column.last.assign(m_fields[column.index]);
        m_series[i].add(static_cast<float>(secs), static_cast<float>(*value * column.scale));
    }
}

} // namespace lorvane::fps_monitor
