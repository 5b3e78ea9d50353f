#include "common/fs.hpp"

#include <array>
#include <cstdio>
#include <memory>

namespace lorvane {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.string().c_str(), "rb"),
                                                                  &std::fclose);
    if (!file) {
        return std::nullopt;
    }
    std::string content;
    std::array<char, 4096> buffer{};
    // A short read means the end of the file or an error; which one is asked before reading on.
    while (true) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        content.append(buffer.data(), n);
        if (std::ferror(file.get()) != 0) {
            return std::nullopt;
        }
        if (std::feof(file.get()) != 0) {
            return content;
        }
    }
}

} // namespace lorvane
