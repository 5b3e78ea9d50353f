// Small file-system reads for the platform layers.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lorvane {

// Enough for any /proc or /sys text and any settings file we read whole.
inline constexpr std::size_t default_read_cap = std::size_t{64} * 1024 * 1024;

// The whole content of a regular file of at most `max_bytes`, read without
// blocking on open (a FIFO or a device is refused, not waited on). Works for
// /proc and /sys files, whose reported size is 0: they are read to their end.
// The error says why in words that follow a file name: "it is not a regular
// file", "it is larger than 1 MiB", "it cannot be opened: ...".
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::size_t max_bytes = default_read_cap);

// The same; nullopt when it cannot be opened or read, is no regular file or
// is larger than `max_bytes`.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = default_read_cap);

#ifndef _WIN32
// The rest of an open descriptor, at most `max_bytes` of it (`size_hint`: what
// fstat said, to reserve once). The error is the system's error number, or
// EFBIG when there is more than `max_bytes`.
std::expected<std::string, int> read_descriptor(int fd, std::size_t max_bytes, std::size_t size_hint = 0);
#endif

} // namespace lorvane
