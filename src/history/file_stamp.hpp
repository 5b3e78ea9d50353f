// A file's size and last-write time as finely as the platform keeps it
// (libstdc++ on Windows reads whole seconds, too coarse to tell two saves apart).
#pragma once

#include <cstdint>
#include <filesystem>

namespace lorvane::history {

struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t time = 0; // in the platform's own ticks
    bool operator==(const FileStamp&) const = default;
};

// A missing file, or one that is not a regular file, has exists == false.
FileStamp file_stamp(const std::filesystem::path& file);

} // namespace lorvane::history
