// Moving a file to a free name in its folder (a damaged history set aside),
// per platform (move_file_*.cpp).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace lorvane::history {

struct MoveError {
    bool unwritable = false; // the folder or file may not be changed (read-only, no permission)
    std::string text;        // the system's reason
};

// Renames `from` to `to`, a name the caller found free (Windows refuses to
// replace a file that appeared there since; Linux replaces it).
[[nodiscard]] std::expected<void, MoveError> move_file(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

} // namespace lorvane::history
