// Incremental reader of PresentMon's CSV output: bytes in, one frame time (ms)
// per usable row out. Portable; owned and run by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

// A line longer than this is no PresentMon row: it is skipped up to its line
// feed without being held, so memory stays bounded whatever the file holds.
inline constexpr std::size_t max_line_bytes = std::size_t{64} * 1024;
// The header is looked for in this many first lines of a file only.
inline constexpr std::size_t header_search_lines = 100;
// The longest frame time taken from a capture (a minute): a longer one, like
// one of zero, is no frame but a bad row.
inline constexpr float max_frame_time_ms = 60'000.0F;
// What rows with an empty Application are called: a process of their own, which
// PresentMon could not name.
inline constexpr std::string_view unnamed_process = "(unnamed)";
// The UTF-8 byte order mark a capture file may start with.
inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Where a row's frame time comes from, decided by the first header or data row.
enum class FrameColumn {
    unknown,             // no header and no fixed-layout row seen yet
    ms_between_presents, // PresentMon 1.x and 2.3.1+
    frame_time,          // PresentMon 2.1 - 2.3.0
    cpu_busy_wait,       // PresentMon 2.0: CPUBusy + CPUWait
    fixed_rate,          // no header at all: field 29 holds the frame rate
};

class CaptureParser {
public:
    // Rows whose Application column names another process are skipped; an
    // empty name keeps every row. unnamed_process takes the rows whose
    // Application is empty.
    explicit CaptureParser(std::string_view process_name);

    // Parses every complete line (LF or CRLF) of what was fed so far and
    // appends one frame time per usable row. Bytes after the last line feed
    // wait for the next feed.
    void feed(std::string_view bytes, std::vector<float>& frame_times);

    // Bytes of the complete lines parsed (or skipped) since the start (or the last reset).
    std::uint64_t consumed() const { return m_consumed; }
    // Bytes fed since the start (or the last reset): consumed() and the unfinished last line.
    std::uint64_t fed() const { return m_consumed + m_skipped + m_partial.size(); }
    // Lines skipped for being longer than max_line_bytes, since construction.
    std::uint64_t long_lines() const { return m_long_lines; }
    // Forgets an unfinished last line, so feeding resumes at consumed().
    void drop_partial();
    // Back to the state of a new file: header unknown, nothing consumed.
    void reset();
    // Back to the start of the same file, its layout kept; a header on its
    // first line replaces the layout.
    void rewind();

    // The file's column layout, as far as the lines so far tell it.
    FrameColumn layout() const { return m_layout; }

private:
    void hold(std::string_view piece);
    void end_line(std::string_view rest, std::vector<float>& frame_times);
    void parse_line(std::string_view line, std::vector<float>& frame_times);
    bool try_header(std::string_view line);
    bool try_fixed_row(std::string_view line, std::vector<float>& frame_times);
    void parse_row(std::string_view line, std::vector<float>& frame_times);
    bool application_matches(std::string_view application);

    std::string m_target;        // lower-cased, without ".exe"
    std::string m_partial;       // the unfinished last line, at most max_line_bytes
    std::uint64_t m_skipped = 0; // bytes of an over-long unfinished line, not held
    bool m_skipping = false;
    std::uint64_t m_long_lines = 0;
    std::size_t m_lines = 0; // since the start of the file, for the header search
    std::uint64_t m_consumed = 0;
    FrameColumn m_layout = FrameColumn::unknown;
    std::size_t m_value_column = 0;
    std::size_t m_second_column = 0; // CPUWait, for cpu_busy_wait
    std::optional<std::size_t> m_application_column;
    std::string m_last_application; // the filter's last decision, reused while rows repeat the name
    bool m_last_matched = false;
    bool m_has_last = false;
};

// Normalised process name for comparison: Unicode lower case, ".exe" removed.
std::string comparable_process_name(std::string_view name);

// A row's Application as the process it is shown and chosen by: unnamed_process when empty.
std::string_view process_of_application(std::string_view application);

} // namespace lorvane::fps_monitor
