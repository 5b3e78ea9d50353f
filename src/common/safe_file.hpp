// Files the program writes in its own folder, and files of the user's that it
// reads, handled so that a link planted by someone else (or left by mistake)
// never redirects a write and a file that is not an ordinary one never hangs
// or floods a read. Error texts are for the user. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

// `dir` as a folder only this user can enter: created with mode 0700 (its
// parents as needed) when missing; an existing one must be a folder itself
// (not a link to one) owned by this user, and is narrowed to 0700. Windows:
// the folder is created; the user's profile folders are private already.
[[nodiscard]] std::expected<void, std::string> prepare_private_dir(const std::filesystem::path& dir);

// A small settings file in the program's own folder, on every platform.
// Reading: its text; nullopt when there is no file; an error when it is a link,
// not a regular file or longer than `cap` bytes (never followed, never waited on).
[[nodiscard]] std::expected<std::optional<std::string>, std::string>
read_setting_file(const std::filesystem::path& file, std::size_t cap);
// Writing: the folder made private as prepare_private_dir does, then the file
// replaced whole (a new file moved over it), never written through a link.
[[nodiscard]] std::expected<void, std::string> write_setting_file(const std::filesystem::path& file,
                                                                  std::string_view content);

#ifndef _WIN32

// Replaces `file` with `content`: written to a new file beside it (created
// exclusively, never through a link) and renamed over it, so a reader sees the
// old or the new content, never a part. Refused, with nothing written, when
// `file` is a link, has more than one name (a hard link), or is not a
// regular file. The new file has mode `mode`.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view content,
                                                            unsigned mode = 0600);

// Why read_owned_file gave nothing: the file is simply absent, or it was refused.
struct ReadRefusal {
    bool missing = false;
    std::string text;
};

// The content of `file` when it is a regular file owned by this user or by
// root and at most `cap` bytes long; opened without following a link and
// without waiting (a FIFO or a device is refused, not read).
[[nodiscard]] std::expected<std::string, ReadRefusal> read_owned_file(const std::filesystem::path& file,
                                                                      std::size_t cap);

#endif

} // namespace lorvane
