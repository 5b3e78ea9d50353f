/*
 * Holds the conversation with MangoHud over a ControlSocket: bytes received are fed to the
 * ControlReader, and the messages it yields are tested until the awaited one turns up.
 * read_until() is the one loop behind every wait, for the greeting in open() as for the end of a
 * log. open() comes first, as it is what hands out a connected client with its version filled in.
 */
#include "capture/mangohud/mangohud_client.hpp"

#include <algorithm>

namespace lorvane::fps_monitor {

namespace {

// How long a wait may go without looking at its cancel token.
constexpr std::chrono::milliseconds socket_cancel_check{100};

} // namespace

// Messages already read are tested before the clock and the token, so an answer that has arrived
// wins over a timeout or a cancel. If time is up and a cancel is requested as well, the reply is
// timed_out. Messages `done` turns down are skipped.
template <typename Done>
MangoHudClient::Reply MangoHudClient::read_until(Done done, std::chrono::milliseconds within,
                                                 const std::stop_token& cancel) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        for (const ControlMessage& message : m_reader.take()) {
            if (done(message)) {
                return Reply::received;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return Reply::timed_out;
        }
        if (cancel.stop_requested()) {
            return Reply::cancelled;
        }
        // Waits in slices so that the token is looked at between them: 250 ms become waits of
        // about 100, 100 and 50.
        const auto received = m_socket->receive(std::min(left, socket_cancel_check));
        // A failed receive is treated like a closed connection; its error text is not passed on.
        if (!received || received->outcome == ControlSocket::Outcome::closed) {
            return Reply::closed;
        }
        // After a slice without data the bytes are empty, and the loop goes round to check the
        // time and the token again.
        m_reader.feed(received->bytes);
    }
}

std::expected<MangoHudClient, ControlError> MangoHudClient::open(std::string_view socket_name,
                                                                 std::chrono::milliseconds answer_within) {
    auto socket = ControlSocket::connect(socket_name);
    if (!socket) {
        return std::unexpected(ControlError{ControlFailure::unreachable, socket.error().text()});
    }
    MangoHudClient client(std::move(*socket));
    // The token passed here has no stop source, so Reply::cancelled cannot come back and needs no
    // case below.
    const auto greeted = client.read_until(
        [&client](const ControlMessage& message) {
            if (message.name != version_message) {
                return false;
            }
            client.m_version = message.value;
            return true;
        },
        answer_within, std::stop_token{});
    if (greeted == Reply::closed) {
        return std::unexpected(ControlError{ControlFailure::closed, "the connection was closed"});
    }
    if (greeted == Reply::timed_out) {
        return std::unexpected(ControlError{ControlFailure::silent, "no greeting"});
    }
    return client;
}

// Waits for no answer: success means the bytes were sent, not that logging has begun.
std::expected<void, ControlError> MangoHudClient::start_logging() {
    if (const auto sent = m_socket->send(start_logging_message); !sent) {
        return std::unexpected(ControlError{ControlFailure::closed, sent.error().text()});
    }
    return {};
}

MangoHudClient::Reply MangoHudClient::stop_logging(std::chrono::milliseconds answer_within,
                                                   const std::stop_token& cancel) {
    return send_and_wait_finished(stop_logging_message, answer_within, cancel);
}

MangoHudClient::Reply MangoHudClient::restart_logging(std::chrono::milliseconds answer_within,
                                                      const std::stop_token& cancel) {
    return send_and_wait_finished(restart_logging_message, answer_within, cancel);
}

MangoHudClient::Reply MangoHudClient::send_and_wait_finished(std::string_view message,
                                                             std::chrono::milliseconds answer_within,
                                                             const std::stop_token& cancel) {
    // A send to a game that has ended fails; what it left is read the same way.
    if (!m_socket->send(message)) {
        return Reply::closed;
    }
    return wait_finished(answer_within, cancel);
}

// Sends nothing, so a late answer can be awaited without repeating the command. m_reader is kept
// between calls, so bytes fed to it by an earlier wait are not lost with that wait.
MangoHudClient::Reply MangoHudClient::wait_finished(std::chrono::milliseconds answer_within,
                                                    const std::stop_token& cancel) {
    return read_until([](const ControlMessage& message) { return message.name == logging_finished; }, answer_within,
                      cancel);
}

} // namespace lorvane::fps_monitor
