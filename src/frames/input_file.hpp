// Platform seam: reading the capture file while PresentMon writes it. Each
// platform supplies InputFile in input_file_<platform>.cpp (Windows opens with
// FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE so PresentMon can keep
// writing and replace the file). Used by a capture's reader thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

namespace lorvane::fps_monitor {

// Which file a path named when it was opened: a replaced file has another identity.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    // Where an index is reused for a new file (Linux inode numbers), what tells the two apart; 0 elsewhere.
    std::uint64_t generation = 0;
    bool operator==(const FileIdentity&) const = default;
};

class InputFile {
public:
    // nullptr when the file does not exist or cannot be opened, and when the
    // path names a link or anything but a regular file (a FIFO, a device):
    // opening never follows a link and never blocks.
    static std::unique_ptr<InputFile> open(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    FileIdentity identity() const { return m_identity; }
    std::uint64_t size() const { return m_size; } // when it was opened

    // Reads up to buffer.size() bytes at `offset`; 0 at the end of the file,
    // the system's error number when the read fails.
    [[nodiscard]] std::expected<std::size_t, int> read_at(std::uint64_t offset, std::span<char> buffer) const;

private:
    struct Handle;
    InputFile(std::unique_ptr<Handle> handle, FileIdentity identity, std::uint64_t size);

    std::unique_ptr<Handle> m_handle;
    FileIdentity m_identity;
    std::uint64_t m_size = 0;
};

} // namespace lorvane::fps_monitor
