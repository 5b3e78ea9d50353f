/*
 * Connects to an abstract unix socket and moves bytes over it without blocking in the socket calls
 * themselves. send() and receive() try the call first and wait in poll() only when the socket is
 * not ready, then try again. The descriptor belongs to the ControlSocket from just after its
 * creation until the destructor closes it.
 */
#include "capture/mangohud/control_socket.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lorvane::fps_monitor {
namespace {

OsError os_error(int code) {
    return {std::strerror(code), code}; // NOLINT(concurrency-mt-unsafe): glibc's strerror is thread-safe
}

} // namespace

std::expected<std::unique_ptr<ControlSocket>, OsError> ControlSocket::connect(std::string_view abstract_name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading NUL takes one of the 108 bytes of sun_path, so a name of 107 bytes fits and one
    // of 108 is refused. An empty name gets the same error.
    if (abstract_name.empty() || abstract_name.size() + 1 > sizeof(address.sun_path)) {
        return std::unexpected(os_error(ENAMETOOLONG));
    }
    // The abstract namespace: a leading NUL, the name, no terminator.
    std::memcpy(&address.sun_path[1], abstract_name.data(), abstract_name.size());
    // The kernel compares abstract names over the whole given length, so passing sizeof(address)
    // would name a different socket. An 8-byte name gives 2 + 1 + 8 = 11.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract_name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return std::unexpected(os_error(errno));
    }
    // Owned before connecting, so the failure return below closes the descriptor too.
    std::unique_ptr<ControlSocket> connection(new ControlSocket(fd));
    // A unix-socket connect completes at once or fails; EAGAIN means a full backlog.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // errno is read before `connection` is destroyed, as the close there could change it.
        return std::unexpected(os_error(errno));
    }
    return connection;
}

ControlSocket::~ControlSocket() {
    ::close(m_fd);
}

std::expected<void, OsError> ControlSocket::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            // The kernel may take only part of the bytes; the rest goes out on the next round.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // The send buffer is full. The result of the poll does not matter, as the next send shows
        // how things stand.
        if (errno == EAGAIN) {
            pollfd wait{m_fd, POLLOUT, 0};
            (void)::poll(&wait, 1, 100);
        } else if (errno != EINTR) {
            return std::unexpected(os_error(errno));
        }
    }
    return {};
}

std::expected<ControlSocket::Received, OsError> ControlSocket::receive(std::chrono::milliseconds timeout) {
    // A fixed end time, so that interrupted waits do not extend the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::array<char, 4096> buffer{};
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            return Received{Outcome::data, std::string(buffer.data(), static_cast<std::size_t>(n))};
        }
        if (n == 0) {
            return Received{Outcome::closed, {}};
        }
        // A reset counts as the end of the connection, so callers handle one outcome for both.
        if (errno == ECONNRESET) {
            return Received{Outcome::closed, {}};
        }
        if (errno != EAGAIN && errno != EINTR) {
            return std::unexpected(os_error(errno));
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked before polling because a negative timeout would make poll() wait without limit.
        // Less than a millisecond left rounds down to 0 and counts as timed out.
        if (left.count() <= 0) {
            return Received{Outcome::timeout, {}};
        }
        pollfd wait{m_fd, POLLIN, 0};
        (void)::poll(&wait, 1, static_cast<int>(left.count()));
    }
}

} // namespace lorvane::fps_monitor
