// Creating an export file: CREATE_NEW, so an existing file is never replaced,
// not even one that appears between the check and the write.
#include "common/win32/handles.hpp"
#include "history/export_csv.hpp"

#include <algorithm>

namespace lorvane::history {
namespace {

ExportError failure(const std::filesystem::path& path, DWORD error) {
    using Kind = ExportError::Kind;
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return {.kind = Kind::exists, .path = path, .reason = {}};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return {.kind = Kind::disk_full, .path = path, .reason = {}};
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return {.kind = Kind::read_only, .path = path, .reason = {}};
    default:
        return {.kind = Kind::other, .path = path, .reason = win32::system_message(error)};
    }
}

bool write_all(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30U));
        DWORD written = 0;
        if (WriteFile(file, text.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

} // namespace

std::expected<void, ExportError> write_new_file(const std::filesystem::path& path, std::string_view text) {
    win32::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return std::unexpected(failure(path, GetLastError()));
    }
    // Flushed so that a write the cache took but the disk refuses (full) is
    // reported here rather than lost later.
    const bool written = write_all(file.get(), text) && FlushFileBuffers(file.get()) != 0;
    const DWORD error = GetLastError();
    file.reset();
    if (!written) {
        // The file is ours and incomplete: leave nothing half-written behind.
        DeleteFileW(path.c_str());
        return std::unexpected(failure(path, error));
    }
    return {};
}

} // namespace lorvane::history
