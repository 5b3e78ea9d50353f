#include "frames/input_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane::fps_monitor {

struct InputFile::Handle {
    int fd;
    explicit Handle(int descriptor) : fd(descriptor) {}
    ~Handle() { ::close(fd); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

InputFile::InputFile(std::unique_ptr<Handle> handle, FileIdentity identity, std::uint64_t size)
    : m_handle(std::move(handle)), m_identity(identity), m_size(size) {}

InputFile::~InputFile() = default;

std::unique_ptr<InputFile> InputFile::open(const std::filesystem::path& path) {
    // Never through a link, and never waiting: a FIFO's open would block until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    auto handle = std::make_unique<Handle>(fd);
    struct stat info {};
    // The type of what was opened, not of what the path names now.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    // A file deleted and created again may get the freed inode number; the
    // inode's generation differs (0 where the file system keeps none).
    int generation = 0;
    if (ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) {
        generation = 0;
    }
    const FileIdentity identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                                static_cast<std::uint32_t>(generation)};
    return std::unique_ptr<InputFile>(
        new InputFile(std::move(handle), identity, static_cast<std::uint64_t>(info.st_size)));
}

std::expected<std::size_t, int> InputFile::read_at(std::uint64_t offset, std::span<char> buffer) const {
    while (true) {
        const ssize_t n = pread(m_handle->fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return std::unexpected(errno);
        }
    }
}

} // namespace lorvane::fps_monitor
