// The machine's state beside the frames (loads, temperatures, clocks, power,
// memory), read from a capture file's sensor columns. A sensor keeps only its
// changes: MangoHud refreshes its values every 500 ms or so and repeats them on
// every row, so a point per change costs a few points a second, not one a frame.
// Portable; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

struct SensorPoint {
    float secs;  // from the capture's first row
    float value; // in the sensor's unit
    bool operator==(const SensorPoint&) const = default;
};

// Readings that change faster than this keep, per step, only their lowest, highest and
// last: MangoHud's default refresh (500 ms, two changes a step) is kept whole, while a game
// sampled every frame (fps_sampling_period=1, as `lorvane-cli launch` starts it) costs at most
// three points a second for each such sensor, its spikes kept.
inline constexpr double sensor_step_secs = 1.0;

struct SensorSeries {
    std::string key;  // stable, e.g. "gpu_temp"
    std::string unit; // "%", "°C", "MHz", "W", "GiB"
    std::vector<SensorPoint> points;
    // Over every reading, not only the points kept: each weighted by how long it held
    // (the last one until the capture's end), over `secs`. The peak is the float as
    // written (0.831223, not 0.8312230110), and the average never above it.
    double average = 0;
    double peak = 0;
    double secs = 0;

    // Every reading was 0: a machine without the sensor (a software renderer's
    // gpu_* columns). Kept, so that nothing read is lost, but not worth showing.
    bool absent() const;
    bool operator==(const SensorSeries&) const = default;
};

// Builds one series from readings as they come, in time order.
class SensorTrack {
public:
    // `step_secs`: see sensor_step_secs; a chart thins a long series with a longer one.
    SensorTrack(std::string key, std::string unit, double step_secs = sensor_step_secs);
    const std::string& key() const { return m_series.key; }
    // A reading equal to the one before is no change and is not kept.
    void add(float secs, float value);
    // The series, its last reading held until `end_secs`.
    SensorSeries finish(double end_secs) const;

private:
    void close_step();
    void step_points(std::vector<SensorPoint>& out, SensorPoint last) const;

    SensorSeries m_series; // points so far; the figures are made by finish()
    double m_weighted = 0; // value x seconds, up to m_last
    double m_span = 0;
    float m_peak = 0;
    double m_plain = 0; // the readings' plain sum, for a capture without a span
    std::uint64_t m_readings = 0;
    std::optional<SensorPoint> m_last;
    double m_step_secs;
    std::int64_t m_step = -1; // the step of the newest readings, not yet in the points
    SensorPoint m_low{0, 0};  // its lowest reading
    SensorPoint m_high{0, 0}; // its highest
};

struct SensorSummary {
    std::string key;
    std::string unit;
    double average = 0;
    double peak = 0;
};

// Average and peak of each sensor that is not absent, in the series' order.
std::vector<SensorSummary> summarize_sensors(const std::vector<SensorSeries>& sensors);

// Adds `later` (a capture's next piece, its clock starting at `offset_secs` on this one's)
// to `sensors`, one sensor to one by key.
void append_sensors(std::vector<SensorSeries>& sensors, std::vector<SensorSeries> later, double offset_secs);

// Keeps what came from `from_secs` on, with that moment as the new start (the value
// holding then is kept from it), up to `end_secs`. The figures are made again from the
// points kept: the same where no step was thinned.
void keep_sensors_from(std::vector<SensorSeries>& sensors, double from_secs, double end_secs);

// The series' points thinned as a chart of at most about `steps` steps draws them (each
// step's lowest, highest and last); the same points where they fit.
std::vector<SensorPoint> chart_points(const SensorSeries& series, double end_secs, std::size_t steps);

// Reads the sensor columns of a MangoHud log or a PresentMon CSV, found by name in the
// header; a column the file lacks is no sensor. Fed the file's bytes in pieces; holds
// only an unfinished last line (the caller bounds a line's length).
class SensorReader {
public:
    enum class Format { mangohud, presentmon };
    // `process`: for PresentMon, whose rows count (empty: every row).
    explicit SensorReader(Format format, std::string_view process = {});

    void feed(std::string_view bytes);
    void finish();
    // The last MangoHud section's sensors, or the PresentMon file's; `end_secs`: the
    // capture's duration, which the last readings held until.
    std::vector<SensorSeries> take(double end_secs);

private:
    struct Column {
        std::size_t index;
        double scale;     // to the sensor's unit
        std::string last; // the field as the row before wrote it: unchanged, it is not read again
    };
    void line(std::string_view text);
    bool try_header(std::string_view text);
    void row(std::string_view text);
    std::optional<double> row_time(const std::vector<std::string_view>& fields);

    Format m_format;
    std::string m_process; // comparable form
    std::string m_partial;
    std::size_t m_lines = 0;
    bool m_have_header = false;
    std::vector<Column> m_columns; // beside m_series, one for one
    std::vector<SensorTrack> m_series;
    std::optional<std::size_t> m_frame_column;
    std::optional<std::size_t> m_second_column; // PresentMon 2.0's CPUWait, added to CPUBusy
    std::optional<std::size_t> m_fps_column;
    std::optional<std::size_t> m_elapsed_column;
    std::optional<std::size_t> m_application_column;
    std::optional<double> m_first_elapsed;
    double m_frames_secs = 0; // the frame times' running sum, before the current row
    std::vector<std::string_view> m_fields;
};

} // namespace lorvane::fps_monitor
