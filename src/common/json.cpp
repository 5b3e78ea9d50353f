#include "common/json.hpp"

namespace lorvane {

std::expected<std::string, std::string> encode_json(const Json& value) noexcept {
    try {
        return value.dump();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

} // namespace lorvane
