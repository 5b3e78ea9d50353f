// MangoHud's control protocol, as bytes: messages ":name=value;" and, for a
// name without a value, ":name" alone. The reader splits what a connection
// received into messages. Portable; one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

inline constexpr std::string_view start_logging_message = ":logging=1;";
inline constexpr std::string_view stop_logging_message = ":logging=0;";
// One write, so MangoHud ends the log and starts the next in the same frame:
// no frame falls between the two.
inline constexpr std::string_view restart_logging_message = ":logging=0;:logging=1;";
inline constexpr std::string_view logging_finished = "LoggingFinished";
inline constexpr std::string_view version_message = "MangoHudVersion";

struct ControlMessage {
    std::string name;
    std::string value;
    bool operator==(const ControlMessage&) const = default;
};

class ControlReader {
public:
    // One received chunk. A message without a value has no terminator, so it
    // ends at the next ':' or at the chunk's end (MangoHud sends each message
    // with one write); a message with a value waits for its ';'.
    void feed(std::string_view chunk);
    // The messages completed so far, oldest first; they are handed out once.
    std::vector<ControlMessage> take();

private:
    std::string m_pending;
    std::vector<ControlMessage> m_ready;
};

} // namespace lorvane::fps_monitor
