// Lorvane's own capture file (docs/CAPTURE-FORMAT.md): a CSV of the frames
// after "# " lines holding the capture's facts and its sensors. Read here,
// bytes in, in pieces: every line is bounded by the caller, and nothing the
// file announces (a frame count, a sensor's point count) is reserved beyond
// what its size can hold. Written by history/portable_file. Portable; one
// thread at a time.
#pragma once

#include "frames/capture_file.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

// The first line of such a file, and the format's version.
inline constexpr std::string_view portable_magic = "# lorvane-capture ";
inline constexpr int portable_version = 1;
// Comment lines that carry the facts, a sensor, and a sensor's points.
inline constexpr std::string_view portable_meta_prefix = "# meta ";
inline constexpr std::string_view portable_sensor_prefix = "# sensor ";
inline constexpr std::string_view portable_points_prefix = "# points ";
// The frames' header, as the plain CSV export writes it.
inline constexpr std::string_view portable_frames_header = "frame,elapsed_ms,frame_time_ms,fps";
// Points a "# points" line holds at most, so that no line grows with the capture.
inline constexpr std::size_t portable_points_per_line = 64;

// True for the first line of Lorvane's own file (of any version).
bool is_portable_start(std::string_view first_line);

class PortableReader {
public:
    // `file_size`: the most the file can hold, which bounds every reservation.
    explicit PortableReader(std::uint64_t file_size);

    // Parses every complete line; an error ends the reading (see error()).
    void feed(std::string_view bytes);
    // Ends the input: an unfinished last line is parsed, and what the file
    // announced is checked against what it held.
    void finish();
    const std::optional<std::string>& error() const { return m_error; }
    // The frames, the sensors and the facts; valid when error() is empty.
    FileFrames take();

private:
    void line(std::string_view text);
    void meta_line(std::string_view text);
    void sensor_line(std::string_view text);
    void points_line(std::string_view text);
    void frame_row(std::string_view row);
    void fail(std::string why);
    void close_sensor();

    std::uint64_t m_file_size;
    std::uint64_t m_line_number = 0;
    std::string m_partial;
    std::optional<std::string> m_error;
    bool m_have_meta = false;
    bool m_have_header = false;
    std::uint64_t m_announced_frames = 0;
    std::optional<double> m_duration_secs;
    FileFrames m_out;
    std::optional<SensorSeries> m_sensor; // the sensor whose points are being read
    std::uint64_t m_announced_points = 0;
};

} // namespace lorvane::fps_monitor
