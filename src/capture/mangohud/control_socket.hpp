// Platform seam: a client connection to a unix stream socket in the abstract
// namespace (MangoHud's control socket). Linux only, in
// control_socket_linux.cpp. Owned by one capture; one thread at a time.
#pragma once

#include "process/child_process.hpp"

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace lorvane::fps_monitor {

class ControlSocket {
public:
    enum class Outcome { data, timeout, closed };
    struct Received {
        Outcome outcome = Outcome::timeout;
        std::string bytes; // for Outcome::data
    };

    // Connects to "\0" + name. ECONNREFUSED when nobody listens there.
    static std::expected<std::unique_ptr<ControlSocket>, OsError> connect(std::string_view abstract_name);
    ~ControlSocket(); // closes the connection
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Sends all of `bytes`; EPIPE once the other end has gone (no SIGPIPE).
    [[nodiscard]] std::expected<void, OsError> send(std::string_view bytes);
    // What arrives within `timeout`: some bytes, nothing, or the end of the connection.
    [[nodiscard]] std::expected<Received, OsError> receive(std::chrono::milliseconds timeout);

private:
    explicit ControlSocket(int fd) : m_fd(fd) {}
    int m_fd;
};

} // namespace lorvane::fps_monitor
