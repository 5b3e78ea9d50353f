#include "common/safe_file.hpp"

#include <fmt/format.h>
#include <system_error>

namespace lorvane {

std::expected<void, std::string> prepare_private_dir(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        return std::unexpected(fmt::format("cannot create the folder {}: {}", dir.string(), error.message()));
    }
    return {};
}

} // namespace lorvane
