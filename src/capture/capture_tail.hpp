// Follows the capture file across polling passes: each pass reads what was
// appended since the last one, and starts over when the file was replaced or
// shrank. A pass reads a bounded number of bytes and holds at most one
// bounded line, so neither its time nor its memory depends on what the file
// holds. Portable; used by one reader thread.
#pragma once

#include "frames/capture_parser.hpp"
#include "frames/input_file.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

// What one pass reads at most; the rest waits for the next pass.
inline constexpr std::uint64_t max_pass_bytes = std::uint64_t{16} * 1024 * 1024;

class CaptureTail {
public:
    CaptureTail(std::filesystem::path path, std::string_view process_name);

    // One pass: appends the frame times of the complete rows written since the
    // last pass. A missing file is not an error: PresentMon creates it late.
    // The pass ends early when `stop` is requested (checked between reads).
    // Never throws: a failure ends the pass and is kept in failure(); the next
    // pass resumes at the last complete line. True when the pass stopped with
    // more of the file left to read.
    bool read_new_rows(std::vector<float>& frame_times, const std::stop_token& stop = {}) noexcept;

    // Bytes of complete lines read (or skipped) from the current file.
    std::uint64_t position() const { return m_parser.consumed(); }
    // Lines skipped for being longer than max_line_bytes.
    std::uint64_t long_lines() const { return m_parser.long_lines(); }
    // What made the last failed pass fail; nullopt when none has failed.
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    bool read_pass(std::vector<float>& frame_times, const std::stop_token& stop);

    std::filesystem::path m_path;
    CaptureParser m_parser;
    std::optional<FileIdentity> m_identity;
    std::vector<char> m_buffer;
    std::optional<std::string> m_failure;
    std::uint64_t m_long_lines_logged = 0;
};

} // namespace lorvane::fps_monitor
