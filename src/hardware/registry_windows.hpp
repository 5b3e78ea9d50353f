// Reading registry values on Windows. A failed read is told apart from an
// empty value; buffers grow past their first 2048 bytes when a value is longer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::hardware {

// The raw bytes of value `name` under `root`\`subkey` (opened with KEY_READ);
// the error is the Win32 error code of the open or the read.
[[nodiscard]] std::expected<std::vector<std::byte>, LONG> read_registry_value(HKEY root, const std::wstring& subkey,
                                                                              const std::wstring& name);

// A text value as UTF-8 (unpaired surrogates -> U+FFFD, trailing NULs dropped);
// nullopt when it cannot be read. The value's type is not checked.
std::optional<std::string> read_registry_text(HKEY root, const std::wstring& subkey, const std::wstring& name);

// The first four bytes of a value as a little-endian number; nullopt when the
// value cannot be read or is shorter.
std::optional<std::uint32_t> read_registry_u32(HKEY root, const std::wstring& subkey, const std::wstring& name);

// The first eight bytes of a value as a little-endian number; nullopt likewise.
std::optional<std::uint64_t> read_registry_u64(HKEY root, const std::wstring& subkey, const std::wstring& name);

} // namespace lorvane::hardware
