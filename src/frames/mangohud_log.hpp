// MangoHud's frame log: bytes in, one frame time (ms) per row out. MangoHud
// appends a new section (system info, header, rows) each time logging starts,
// so only the last section counts. Columns are found by name; frametime is
// integer microseconds up to 0.6.8 and float milliseconds later, told apart by
// fps x frametime. Portable; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

enum class FrameTimeUnit { unknown, microseconds, milliseconds };

// Frame times outside (0, max_frame_ms] are no frames: the row is skipped and counted.
inline constexpr float max_frame_ms = 60000.0F;

// A log written at an interval (MangoHud's log_interval, 100 ms by default in
// 0.6.8) instead of a row a frame: each row holds that moment's frame time, so
// the rows are samples and their count is not the frame count.
struct LogSampling {
    std::uint32_t interval_ms = 0; // the median step of the rows' clock, rounded
    std::uint64_t rows = 0;
    bool operator==(const LogSampling&) const = default;
};

struct LogFrames {
    std::vector<float> frame_times; // ms, in order
    // From the rows' elapsed clock: first frame's start to last frame's end;
    // the frame times' sum where that clock goes backwards. Never negative.
    std::optional<double> duration_secs;
    // The first row's elapsed clock (ms since logging started): how long
    // MangoHud took to log its first frame after the start.
    std::optional<double> first_elapsed_ms;
    // Set when the rows are samples taken at an interval, not frames.
    std::optional<LogSampling> sampled;
    // In the section: rows whose frame time is missing, unreadable or outside
    // (0, max_frame_ms], and lines longer than max_line, all skipped.
    std::uint64_t bad_rows = 0;
    std::uint64_t long_lines = 0;
};

// What a reader skipped, for the capture's warnings; empty when nothing was.
std::vector<std::string> skipped_warnings(const LogFrames& frames);

class MangoHudLogReader {
public:
    // Lines longer than this are not MangoHud rows: each is skipped up to its
    // line feed without being held, and counted.
    static constexpr std::size_t max_line = std::size_t{64} * 1024;
    // How many first rows of a section tell a log written at an interval from
    // one written a row a frame: their clock is read row by row, the rest in bulk.
    static constexpr std::size_t probe_rows = 1024;

    // Parses every complete line of what was fed so far; bytes after the last
    // line feed wait for the next feed.
    void feed(std::string_view bytes);
    // Ends the input: an unfinished last line is parsed as it is.
    void finish();

    // Rows with a frame in the current (last) section.
    std::size_t frames() const { return m_raw.size(); }
    bool has_header() const { return m_frametime_column.has_value(); }
    // As decided by the rows so far (unknown before the first one).
    FrameTimeUnit unit() const { return effective_unit(); }
    std::uint64_t consumed() const { return m_consumed; }
    // Kept for callers that check it; long lines no longer stop the reading, so it stays empty.
    const std::optional<std::string>& error() const { return m_error; }
    // The section's recent FPS (see fps_monitor::recent_fps); nullopt before the first row.
    std::optional<double> recent_fps() const;
    // The current section's frame times in ms and its duration.
    LogFrames frames_in_ms() const;
    // The same, handing the frames over instead of copying them: the reader
    // has no frames after it.
    LogFrames take_frames_in_ms();

private:
    LogFrames to_ms(std::vector<float> raw) const;
    // Keeps what counts of a row's clock: the first and the last, and for the first
    // probe_rows rows its step beside its frame time.
    void note_clock(std::string_view row, double raw);
    std::optional<LogSampling> sampling(float scale) const;
    // Drops `length` bytes of a line longer than max_line (and its line feed when
    // `ended`) and returns how many bytes that took.
    std::size_t skip_long_line(std::size_t length, bool ended);
    // Parses a line whose line feed has come: `rest` is its part in this feed,
    // after what earlier feeds left in m_partial.
    void end_line(std::string_view rest);
    // The frame-time column once rows can be read back to back: the header read, and
    // the unit and the first clock known, so that a row needs nothing from those before
    // it. read_rows reads them until the first line it leaves to parse_line, and returns
    // the bytes it read.
    std::optional<std::size_t> bulk_column() const;
    std::size_t read_rows(std::string_view bytes, std::size_t column);
    void keep_elapsed_of(std::string_view row);
    std::optional<std::string_view> elapsed_of(std::string_view row) const;
    void parse_line(std::string_view line);
    bool try_header(std::string_view line);
    void parse_row(std::string_view line);
    void start_section();
    FrameTimeUnit effective_unit() const;

    std::string m_partial;
    bool m_skipping = false; // inside a line longer than max_line, up to its line feed
    std::uint64_t m_long_lines = 0;
    std::uint64_t m_bad_rows = 0;
    std::uint64_t m_consumed = 0;
    std::optional<std::string> m_error;
    std::optional<std::size_t> m_frametime_column;
    std::optional<std::size_t> m_fps_column;
    std::optional<std::size_t> m_elapsed_column;
    bool m_elapsed_last = false;
    FrameTimeUnit m_unit = FrameTimeUnit::unknown;
    std::vector<float> m_raw; // as written, unit not yet applied
    std::optional<double> m_first_elapsed_ns;
    std::string m_last_elapsed; // the last row's clock, copied once a block of rows, not once a row
    struct ProbeStep {
        double step_ns; // from the row before (both rows with a frame)
        float raw;      // the row's frame time as written
    };
    std::vector<ProbeStep> m_probe;
    std::size_t m_probed = 0; // rows of the section looked at, up to probe_rows
    std::optional<double> m_probe_last_ns;
};

// True for the lines that open a MangoHud log or one of its sections.
bool is_mangohud_log_start(std::string_view line);

// A whole log: its last section's frames. An error when there is no frame header.
std::expected<LogFrames, std::string> parse_mangohud_log(std::string_view text);

} // namespace lorvane::fps_monitor
