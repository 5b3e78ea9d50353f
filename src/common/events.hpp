// Events from the back end to the page: a name and a JSON payload. The window
// supplies the real sink; `lorvane-cli watch` prints them; tests record them.
#pragma once

#include "common/json.hpp"

#include <string_view>

namespace lorvane {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Delivers one event; false when it could not be delivered. Any thread.
    virtual bool emit(std::string_view event, const Json& payload) noexcept = 0;
};

} // namespace lorvane
