// Where the history lives (the program's data folder, common/paths.hpp) and
// where exports go (per platform, paths_*.cpp).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::history {

// history.sqlite3 in the program's data folder ($XDG_DATA_HOME/lorvane, else
// ~/.local/share/lorvane; on Windows %LOCALAPPDATA%\Lorvane).
[[nodiscard]] std::expected<std::filesystem::path, std::string> database_path();

// The user's download folder (Linux: XDG_DOWNLOAD_DIR of user-dirs.dirs, else
// ~/Downloads; Windows: the Downloads known folder), created when missing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> download_dir();
// The platform's part of download_dir(): where the folder is (paths_*.cpp).
[[nodiscard]] std::expected<std::filesystem::path, std::string> find_download_dir();

// The value of `key` in the text of a user-dirs.dirs file
// (`KEY="$HOME/Downloads"`), with $HOME replaced; nullopt when absent.
std::optional<std::filesystem::path> parse_user_dir(std::string_view text, std::string_view key,
                                                    const std::filesystem::path& home);

} // namespace lorvane::history
