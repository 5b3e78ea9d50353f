/*
 * Reads whole files into memory under a size cap, with one implementation for Windows and one for
 * POSIX systems. On POSIX, read_regular_file opens the path, checks the type of the open
 * descriptor and leaves the reading to read_descriptor, whose error numbers it turns into words.
 * read_file wraps either version and drops the reason for a failure.
 */
#include "common/fs.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <cstdio>
#include <memory>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvane {
namespace {

// Picks the largest unit that divides the size exactly, so the text is never rounded: 1048576
// gives "1 MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
std::string size_text(std::size_t bytes) {
    constexpr std::size_t kib = 1024;
    if (bytes % (kib * kib) == 0) {
        return std::to_string(bytes / (kib * kib)) + " MiB";
    }
    if (bytes % kib == 0) {
        return std::to_string(bytes / kib) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string too_large(std::size_t max_bytes) {
    return "it is larger than " + size_text(max_bytes);
}

} // namespace

#ifdef _WIN32

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::unexpected(std::string(error ? "it cannot be opened" : "it is not a regular file"));
    }
    // Binary mode keeps line ends as they are in the file. The unique_ptr closes the stream on
    // every return below.
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(_wfopen(path.c_str(), L"rb"), &std::fclose);
    if (!file) {
        return std::unexpected(std::string("it cannot be opened"));
    }
    std::string content;
    std::array<char, 4096> buffer{};
    while (true) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // Checked before the append, so content does not grow past the cap; a file of exactly
        // max_bytes still passes.
        if (content.size() + n > max_bytes) {
            return std::unexpected(too_large(max_bytes));
        }
        content.append(buffer.data(), n);
        // A short count from fread can mean an error or the end, so the error flag is asked first;
        // otherwise a partly read file could be returned as whole.
        if (std::ferror(file.get()) != 0) {
            return std::unexpected(std::string("it cannot be read"));
        }
        if (std::feof(file.get()) != 0) {
            return content;
        }
    }
}

#else

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::unexpected(std::string("it cannot be opened: ") +
                               std::strerror(errno)); // NOLINT(concurrency-mt-unsafe): glibc's is thread-safe
    }
    // Closes the descriptor on each way out of the function. Copying is deleted because a second
    // owner would close the same number twice.
    struct Closer {
        int fd;
        explicit Closer(int descriptor) : fd(descriptor) {}
        ~Closer() { ::close(fd); }
        Closer(const Closer&) = delete;
        Closer& operator=(const Closer&) = delete;
    } const closer{fd};
    struct stat info {};
    // The type of what was opened, not of what the path names now.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected(std::string("it is not a regular file"));
    }
    // The reported size is only a hint for reserving memory. The cap is applied to the bytes
    // really read, so a file that grows meanwhile, or reports 0, is handled too.
    auto content = read_descriptor(fd, max_bytes, info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
    if (!content) {
        if (content.error() == EFBIG) {
            return std::unexpected(too_large(max_bytes));
        }
        return std::unexpected(std::string("it cannot be read: ") +
                               std::strerror(content.error())); // NOLINT(concurrency-mt-unsafe): glibc's is thread-safe
    }
    return std::move(*content);
}

// Reads until read() answers 0. At the top of the loop content holds at most max_bytes, so at
// least one byte is requested and a 0 really means the end. With a cap of 10 and 10 bytes held,
// one more byte is asked for: getting it means EFBIG, getting none returns the 10.
std::expected<std::string, int> read_descriptor(int fd, std::size_t max_bytes, std::size_t size_hint) {
    std::string content;
    content.reserve(std::min(size_hint, max_bytes));
    std::array<char, 16384> buffer{};
    while (true) {
        // One byte past the cap is enough to know the file is too large.
        const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), max_bytes + 1 - content.size()));
        if (n == 0) {
            return content;
        }
        if (n < 0) {
            // A signal interrupted the call before any data came; nothing is lost by reading
            // again.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        content.append(buffer.data(), static_cast<std::size_t>(n));
        if (content.size() > max_bytes) {
            return std::unexpected(EFBIG);
        }
    }
}

#endif

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto content = read_regular_file(path, max_bytes);
    return content ? std::optional(std::move(*content)) : std::nullopt;
}

} // namespace lorvane
