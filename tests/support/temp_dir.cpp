/*
 * Creates a randomly named folder under the system's temporary directory and deletes the whole
 * tree on destruction.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <random>
#include <stdexcept>

namespace lorvane::test {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("lorvane-test-" + std::to_string(random()));
        std::error_code error;
        // False for a folder that already exists, so a name in use leads to another draw and is
        // never adopted.
        if (std::filesystem::create_directory(candidate, error)) {
            m_path = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative, const std::string& content) const {
    const auto full = m_path / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

} // namespace lorvane::test
