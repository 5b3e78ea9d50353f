/*
 * Splits the control connection's bytes into messages: feed() appends a chunk to the unread rest
 * and queues what is complete, and take() empties that queue.
 */
#include "capture/mangohud/mangohud_control.hpp"

#include <utility>

namespace lorvane::fps_monitor {

void ControlReader::feed(std::string_view chunk) {
    m_pending.append(chunk);
    std::string_view rest = m_pending;
    while (true) {
        const std::size_t start = rest.find(':');
        if (start == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(start + 1);
        const std::size_t next = rest.find(':');
        const std::size_t equals = rest.find('=');
        // The '=' must come before the next ':', or it belongs to a later message.
        if (equals != std::string_view::npos && equals < next) {
            const std::size_t end = rest.find(';', equals);
            if (end == std::string_view::npos) {
                // Steps back over the ':' already removed, so the next feed() finds the start
                // again: ":a=1" and then ";" give one message.
                rest = std::string_view(rest.data() - 1, rest.size() + 1); // wait for the rest of the value
                break;
            }
            m_ready.push_back(
                {std::string(rest.substr(0, equals)), std::string(rest.substr(equals + 1, end - equals - 1))});
            rest.remove_prefix(end + 1);
            continue;
        }
        const std::size_t end = next == std::string_view::npos ? rest.size() : next;
        std::string_view name = rest.substr(0, end);
        if (name.ends_with(';')) {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            m_ready.push_back({std::string(name), {}});
        }
        rest.remove_prefix(end);
    }
    // `rest` points into m_pending, so a copy is built before the buffer is replaced.
    m_pending = std::string(rest);
}

std::vector<ControlMessage> ControlReader::take() {
    return std::exchange(m_ready, {});
}

} // namespace lorvane::fps_monitor
