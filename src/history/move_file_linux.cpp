/*
 * Renames without throwing and sorts a failure into "may not be changed" or anything else, with
 * the system's text kept in both cases.
 */
#include "history/move_file.hpp"

#include <system_error>

namespace lorvane::history {

std::expected<void, MoveError> move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) {
        return {};
    }
    return std::unexpected(
        MoveError{ec == std::errc::read_only_file_system || ec == std::errc::permission_denied, ec.message()});
}

} // namespace lorvane::history
