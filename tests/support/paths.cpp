#include "support/process.hpp"

namespace lorvane::test {

std::filesystem::path bin_path(const std::string& name) {
    return std::filesystem::path(LORVANE_BIN_DIR) / name;
}
std::filesystem::path fixtures_dir() {
    return LORVANE_FIXTURES_DIR;
}

} // namespace lorvane::test
