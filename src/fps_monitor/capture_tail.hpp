// Follows the capture file across polling passes: each pass reads what was
// appended since the last one, and starts over when the file was replaced or
// shrank. Portable; used by one reader thread.
#pragma once

#include "fps_monitor/capture_parser.hpp"
#include "fps_monitor/input_file.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

class CaptureTail {
public:
    CaptureTail(std::filesystem::path path, std::string_view process_name);

    // One pass: appends the frame times of the complete rows written since the
    // last pass. A missing file is not an error: PresentMon creates it late.
    void read_new_rows(std::vector<float>& frame_times);

    // Bytes of complete lines read from the current file.
    std::uint64_t position() const { return m_parser.consumed(); }

private:
    std::filesystem::path m_path;
    CaptureParser m_parser;
    std::optional<FileIdentity> m_identity;
    std::vector<char> m_buffer;
};

} // namespace lorvane::fps_monitor
