#include "common/safe_file.hpp"

#include "common/win32/handles.hpp"

#include <fmt/format.h>
#include <system_error>

namespace lorvane {
namespace {

// A path in a text for the user (UTF-8 whatever the code page).
std::string shown(const std::filesystem::path& path) {
    return win32::narrow(path.wstring());
}

} // namespace

std::expected<void, std::string> prepare_private_dir(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        return std::unexpected(fmt::format("cannot create the folder {}: {}", dir.string(), error.message()));
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> read_setting_file(const std::filesystem::path& file,
                                                                         std::size_t cap) {
    // A reparse point (link, junction) is opened itself, not followed, and then refused.
    const win32::UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        return std::unexpected("cannot open " + shown(file) + ": " + win32::system_message(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle.get()) != FILE_TYPE_DISK || GetFileInformationByHandle(handle.get(), &info) == 0 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return std::unexpected(shown(file) + " is not a regular file");
    }
    // One byte past the cap tells a file that is too long.
    std::string text(cap + 1, '\0');
    DWORD read = 0;
    if (ReadFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr) == 0) {
        return std::unexpected("cannot read " + shown(file) + ": " + win32::system_message(GetLastError()));
    }
    if (read > cap) {
        return std::unexpected(fmt::format("{} is larger than {} bytes", shown(file), cap));
    }
    text.resize(read);
    return std::optional(std::move(text));
}

std::expected<void, std::string> write_setting_file(const std::filesystem::path& file, std::string_view content) {
    if (auto dir = prepare_private_dir(file.parent_path()); !dir) {
        return std::unexpected(std::move(dir.error()));
    }
    std::filesystem::path fresh = file;
    fresh += L".new";
    DeleteFileW(fresh.c_str()); // one left by an earlier run (a link there goes, not its target)
    win32::UniqueHandle handle(
        CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        return std::unexpected("cannot write " + shown(fresh) + ": " + win32::system_message(GetLastError()));
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(handle.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) != 0 &&
        written == content.size() && FlushFileBuffers(handle.get()) != 0;
    const DWORD error = GetLastError();
    handle.reset();
    // Moving over the old name replaces a link there rather than following it.
    if (!ok || MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        const DWORD failure = ok ? GetLastError() : error;
        DeleteFileW(fresh.c_str());
        return std::unexpected("cannot write " + shown(file) + ": " + win32::system_message(failure));
    }
    return {};
}

} // namespace lorvane
