// The capture file on Windows, opened so that PresentMon can keep writing,
// truncate and replace it while we read.
#include "common/win32/handles.hpp"
#include "frames/input_file.hpp"

namespace lorvane::fps_monitor {

struct InputFile::Handle {
    win32::UniqueHandle file;
};

InputFile::InputFile(std::unique_ptr<Handle> handle, FileIdentity identity, std::uint64_t size)
    : m_handle(std::move(handle)), m_identity(identity), m_size(size) {}

InputFile::~InputFile() = default;

std::unique_ptr<InputFile> InputFile::open(const std::filesystem::path& path) {
    auto handle = std::make_unique<Handle>();
    // A reparse point (link, junction) is opened itself, not followed; it is then refused below.
    handle->file.reset(CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    // The type of what was opened: a disk file only, never a pipe or a device.
    if (!handle->file || GetFileType(handle->file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle->file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return nullptr;
    }
    const FileIdentity identity{info.dwVolumeSerialNumber,
                                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return std::unique_ptr<InputFile>(new InputFile(std::move(handle), identity, size));
}

std::expected<std::size_t, int> InputFile::read_at(std::uint64_t offset, std::span<char> buffer) const {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(m_handle->file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, &position)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) {
            return 0;
        }
        return std::unexpected(static_cast<int>(error));
    }
    return static_cast<std::size_t>(read);
}

} // namespace lorvane::fps_monitor
