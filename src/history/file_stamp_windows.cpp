/*
 * Takes existence, size and write time from a single attribute query, without opening the file. A
 * directory gets the same empty stamp as a failed query.
 */
#include "history/file_stamp.hpp"

#include <windows.h>

namespace lorvane::history {

FileStamp file_stamp(const std::filesystem::path& file) {
    FileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return stamp;
    }
    stamp.exists = true;
    // Widened before the shift, which would otherwise not fit in 32 bits: high 1 and low 5 give
    // 4294967301.
    stamp.size = (std::uintmax_t{data.nFileSizeHigh} << 32U) | data.nFileSizeLow;
    // 100 ns ticks.
    stamp.time = static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32U) |
                                           data.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

} // namespace lorvane::history
