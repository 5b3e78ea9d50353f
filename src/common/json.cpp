#include "common/json.hpp"

namespace lorvane {

std::expected<std::string, std::string> encode_json(const Json& value) noexcept {
    try {
        // Outside text (a file name, a process name, a row of an older store) may
        // not be UTF-8: it is shown with replacement characters, never refused.
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

} // namespace lorvane
