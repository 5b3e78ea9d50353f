// Which file in MangoHud's log folder a capture wrote. MangoHud names a log
// "<program>_<date>_<time>.csv" beside a "..._summary.csv", and appends to
// the file when two captures end in the same second, so the capture's log is
// the frame log that is new or has grown since the capture started. Uses the
// file system only; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::fps_monitor {

struct NewLog {
    std::filesystem::path path;
    std::uint64_t offset = 0; // where the capture's part begins
};

class LogFolderSnapshot {
public:
    static LogFolderSnapshot take(const std::filesystem::path& folder);

    // The capture's log: of the frame logs new or grown since take(), one named
    // after `program` if there is one, else any; the newest of them.
    std::optional<NewLog> find_new_log(std::string_view program) const;

private:
    std::filesystem::path m_folder;
    std::map<std::string, std::uintmax_t> m_sizes; // file name -> size
};

// "vkcube_2026-01-02_10-11-12.csv" is a frame log; its "_summary.csv" is not.
bool is_frame_log_name(std::string_view file_name);

} // namespace lorvane::fps_monitor
