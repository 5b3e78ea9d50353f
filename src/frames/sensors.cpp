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

void SensorSeries::add(float secs, float value) {
    if (points.empty() || points.back().value != value) {
        points.push_back({secs, value});
    }
}

bool SensorSeries::absent() const {
    return std::ranges::all_of(points, [](const SensorPoint& point) { return point.value == 0; });
}

std::vector<SensorSummary> summarize_sensors(const std::vector<SensorSeries>& sensors, double end_secs) {
    std::vector<SensorSummary> out;
    for (const auto& series : sensors) {
        if (series.absent()) {
            continue;
        }
        double weighted = 0;
        double span = 0;
        double peak = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < series.points.size(); ++i) {
            const double from = series.points[i].secs;
            const double to = i + 1 < series.points.size() ? series.points[i + 1].secs : std::max(end_secs, from);
            const double held = std::max(0.0, to - from);
            weighted += held * series.points[i].value;
            span += held;
            peak = std::max(peak, static_cast<double>(series.points[i].value));
        }
        double plain = 0;
        for (const auto& point : series.points) {
            plain += point.value;
        }
        // A capture without a span (one row) still has its values: their mean then.
        const double average = span > 0 ? weighted / span : plain / static_cast<double>(series.points.size());
        // The peak is given as the float was written (0.831223, not 0.8312230110); an average of
        // a constant reading would otherwise come out above it in the last digits.
        const double shown_peak = as_written(static_cast<float>(peak));
        out.push_back(
            {.key = series.key, .unit = series.unit, .average = std::min(average, shown_peak), .peak = shown_peak});
    }
    return out;
}

SensorReader::SensorReader(Format format, std::string_view process)
    : m_format(format), m_process(process.empty() ? std::string() : comparable_process_name(process)) {}

void SensorReader::feed(std::string_view bytes) {
    while (true) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            m_partial.append(bytes);
            return;
        }
        if (m_partial.empty()) {
            line(bytes.substr(0, lf));
        } else {
            m_partial.append(bytes.substr(0, lf));
            line(m_partial);
            m_partial.clear();
        }
        bytes.remove_prefix(lf + 1);
    }
}

void SensorReader::finish() {
    if (!m_partial.empty()) {
        line(m_partial);
        m_partial.clear();
    }
}

std::vector<SensorSeries> SensorReader::take() {
    m_columns.clear();
    return std::exchange(m_series, {});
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
            const bool taken = std::ranges::any_of(m_series, [&](const auto& s) { return s.key == column.key; });
            if (index && !taken) {
                m_columns.push_back({.index = *index, .scale = column.scale, .last = {}});
                m_series.push_back({.key = std::string(column.key), .unit = std::string(column.unit), .points = {}});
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
