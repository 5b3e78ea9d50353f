// Creating an export file: O_EXCL, so an existing file is never replaced, not
// even one that appears between the check and the write.
#include "history/export_csv.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lorvane::history {
namespace {

ExportError failure(const std::filesystem::path& path, int error) {
    using Kind = ExportError::Kind;
    switch (error) {
    case EEXIST:
        return {.kind = Kind::exists, .path = path, .reason = {}};
    case ENOSPC:
    case EDQUOT:
        return {.kind = Kind::disk_full, .path = path, .reason = {}};
    case EACCES:
    case EPERM:
    case EROFS:
        return {.kind = Kind::read_only, .path = path, .reason = {}};
    default:
        return {.kind = Kind::other, .path = path, .reason = std::strerror(error)};
    }
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::expected<void, ExportError> write_new_file(const std::filesystem::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(failure(path, errno));
    }
    const bool written = write_all(fd, text);
    const int write_error = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // The file is ours and incomplete: leave nothing half-written behind.
        ::unlink(path.c_str());
        return std::unexpected(failure(path, written ? errno : write_error));
    }
    return {};
}

} // namespace lorvane::history
