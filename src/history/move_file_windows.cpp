#include "common/win32/handles.hpp"
#include "history/move_file.hpp"

namespace lorvane::history {

std::expected<void, MoveError> move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // No MOVEFILE_REPLACE_EXISTING: a file that took the name meanwhile stays.
    if (MoveFileExW(from.c_str(), to.c_str(), 0) != 0) {
        return {};
    }
    const DWORD error = GetLastError();
    // A file another program holds open (no FILE_SHARE_DELETE) cannot be
    // renamed either: the system's text says so.
    return std::unexpected(
        MoveError{error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT, win32::system_message(error)});
}

} // namespace lorvane::history
