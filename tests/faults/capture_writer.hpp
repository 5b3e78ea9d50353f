// Writes a capture file the way PresentMon does: one descriptor kept open,
// each write at its own offset, so a file truncated or unlinked under it is
// written on (with a hole, or into the unlinked file).
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace lorvane::test {

class CaptureWriter {
public:
    explicit CaptureWriter(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (m_fd < 0) {
            throw std::runtime_error("cannot create " + path.string());
        }
    }
    ~CaptureWriter() { close(); }
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    CaptureWriter& write(const std::string& text) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
            if (n <= 0) {
                throw std::runtime_error("write failed");
            }
            done += static_cast<std::size_t>(n);
        }
        return *this;
    }
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

inline const std::string capture_header = "Application,MsBetweenPresents\r\n";

// `count` rows of g.exe, each `ms` long.
inline std::string capture_rows(int count, int ms) {
    std::string rows;
    for (int i = 0; i < count; ++i) {
        rows += "g.exe," + std::to_string(ms) + "\r\n";
    }
    return rows;
}

} // namespace lorvane::test
