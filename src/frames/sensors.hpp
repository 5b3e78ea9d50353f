// The machine's state beside the frames (loads, temperatures, clocks, power,
// memory), read from a capture file's sensor columns. A sensor keeps only its
// changes: MangoHud refreshes its values every 500 ms or so and repeats them on
// every row, so a point per change costs a few points a second, not one a frame.
// Portable; one thread at a time.
#pragma once

#include <cstddef>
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

struct SensorSeries {
    std::string key;  // stable, e.g. "gpu_temp"
    std::string unit; // "%", "°C", "MHz", "W", "GiB"
    std::vector<SensorPoint> points;

    // Appends only when the value differs from the last point's.
    void add(float secs, float value);
    // Every value read was 0: a machine without the sensor (a software renderer's
    // gpu_* columns). Kept, so that nothing read is lost, but not worth showing.
    bool absent() const;
};

struct SensorSummary {
    std::string key;
    std::string unit;
    double average = 0;
    double peak = 0;
};

// Average and peak of each sensor that is not absent, in the series' order. The average
// weighs each value by how long it held: until the next change, the last one until
// `end_secs` (the capture's duration). A value held longer counts for more, as it would
// on a chart, and rows logged faster at one moment do not tilt it.
std::vector<SensorSummary> summarize_sensors(const std::vector<SensorSeries>& sensors, double end_secs);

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
    // The last MangoHud section's sensors, or the PresentMon file's.
    std::vector<SensorSeries> take();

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
    std::vector<SensorSeries> m_series;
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
