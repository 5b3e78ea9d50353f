/*
 * Reads the stamp through the error_code overloads of std::filesystem, so a file that is missing
 * or cannot be examined does not throw.
 */
#include "history/file_stamp.hpp"

#include <system_error>

namespace lorvane::history {

FileStamp file_stamp(const std::filesystem::path& file) {
    std::error_code ec;
    FileStamp stamp;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return stamp;
    }
    stamp.exists = true;
    stamp.size = std::filesystem::file_size(file, ec);
    stamp.time = std::filesystem::last_write_time(file, ec).time_since_epoch().count();
    return stamp;
}

} // namespace lorvane::history
