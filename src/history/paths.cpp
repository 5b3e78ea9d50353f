/*
 * Builds the database's path, makes sure the export folder exists, and reads folder entries out of
 * user-dirs text. Failures come back as text that can be shown.
 */
#include "history/paths.hpp"

#include "common/paths.hpp"
#include "history/store.hpp"

#include <system_error>

namespace lorvane::history {

std::expected<std::filesystem::path, std::string> database_path() {
    const auto dir = data_dir();
    if (!dir) {
        return std::unexpected("Cannot find the capture history: " + dir.error());
    }
    return *dir / database_file_name;
}

std::expected<std::filesystem::path, std::string> download_dir() {
    auto dir = find_download_dir();
    if (!dir) {
        return dir;
    }
    std::error_code ec;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(*dir, ec);
    if (ec) {
        return std::unexpected("Cannot create the download folder " + dir->string() + ": " + ec.message());
    }
    return dir;
}

std::optional<std::filesystem::path> parse_user_dir(std::string_view text, std::string_view key,
                                                    const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A blank line gives npos, which the minimum cuts down to the line's length.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!line.starts_with(key) || !line.substr(key.size()).starts_with("=\"") || !line.ends_with('"')) {
            continue;
        }
        // Drops the key, the =" and the closing quote: KEY="/a" is 8 long with a key of 3, so 2
        // characters from position 5 remain.
        std::string_view value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        if (value.starts_with("$HOME")) {
            value.remove_prefix(5);
            // Joining an absolute path would throw the home folder away, so leading slashes go
            // first.
            while (value.starts_with('/')) {
                value.remove_prefix(1);
            }
            found = value.empty() ? home : home / value;
        } else if (value.starts_with('/')) {
            found = std::filesystem::path(value);
        }
    }
    // The last usable line wins; relative values are passed over.
    return found;
}

} // namespace lorvane::history
