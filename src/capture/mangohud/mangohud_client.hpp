// A MangoHud control connection: connect, read the greeting (which carries the
// version), start and stop logging, wait for "LoggingFinished". MangoHud
// serves one client at a time and reads its socket only when the game presents
// a frame, so every wait is bounded. Used by one capture on one thread at a time.
#pragma once

#include "capture/mangohud/control_socket.hpp"
#include "capture/mangohud/mangohud_control.hpp"

#include <chrono>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace lorvane::fps_monitor {

enum class ControlFailure {
    unreachable, // connect refused: nobody listens on the name
    silent,      // connected, but no greeting in time
    closed,      // the game closed the connection (it ended)
};

struct ControlError {
    ControlFailure failure;
    std::string detail;
};

class MangoHudClient {
public:
    enum class Reply { received, closed, timed_out, cancelled };

    [[nodiscard]] static std::expected<MangoHudClient, ControlError> open(std::string_view socket_name,
                                                                          std::chrono::milliseconds answer_within);

    // "MangoHud v0.6.8" as the greeting gave it.
    const std::string& version() const { return m_version; }
    [[nodiscard]] std::expected<void, ControlError> start_logging();
    // Sends the stop and waits for the answer that comes once the log files
    // are closed; `cancel` ends the wait within a tenth of a second.
    Reply stop_logging(std::chrono::milliseconds answer_within, const std::stop_token& cancel = {});
    // Ends the log and starts the next at once; waits as stop_logging does
    // for the ended log to be closed.
    Reply restart_logging(std::chrono::milliseconds answer_within, const std::stop_token& cancel = {});
    // Waits on for the answer to a stop or restart that timed out.
    Reply wait_finished(std::chrono::milliseconds answer_within, const std::stop_token& cancel = {});

private:
    explicit MangoHudClient(std::unique_ptr<ControlSocket> socket) : m_socket(std::move(socket)) {}
    // Reads until `done` holds for a message, the connection ends or time runs out.
    Reply send_and_wait_finished(std::string_view message, std::chrono::milliseconds answer_within,
                                 const std::stop_token& cancel);
    template <typename Done>
    Reply read_until(Done done, std::chrono::milliseconds within, const std::stop_token& cancel);

    std::unique_ptr<ControlSocket> m_socket;
    ControlReader m_reader;
    std::string m_version;
};

} // namespace lorvane::fps_monitor
