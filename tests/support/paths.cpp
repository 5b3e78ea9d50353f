/*
 * Builds paths under two folders that macros fix at compile time and reads capture fixtures whole.
 */
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace lorvane::test {

std::filesystem::path bin_path(const std::string& name) {
    return std::filesystem::path(LORVANE_BIN_DIR) / name;
}
std::filesystem::path fixtures_dir() {
    return LORVANE_FIXTURES_DIR;
}

std::string capture_fixture_text(const std::string& name) {
    // Binary mode keeps the stored line ends, on Windows too.
    std::ifstream in(fixtures_dir() / "capture" / name, std::ios::binary);
    // EXPECT does not return: an unreadable file still yields "".
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace lorvane::test
