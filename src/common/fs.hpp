// Small file-system reads for the platform layers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lorvane {

// The whole content of a file; nullopt when it cannot be opened or read.
// Works for /proc and /sys files, whose reported size is 0.
std::optional<std::string> read_file(const std::filesystem::path& path);

} // namespace lorvane
