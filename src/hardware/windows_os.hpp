// The Windows operating-system text, "Windows 10 (19045) (x86_64)", assembled
// from registry and system-information values that the Windows source reads.
// Pure functions; the registry and GetSystemInfo calls stay in the source.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::hardware {

// A registry text value as UTF-8: unpaired surrogates become U+FFFD and
// trailing NULs are dropped.
std::string registry_text_to_utf8(std::u16string_view value);

// "CurrentBuildNumber" as a number: an optional "+", then only decimal
// digits, within 32 bits.
std::optional<std::uint32_t> parse_build_number(std::string_view build_text);

// Reads "CurrentMajorVersionNumber"; nullopt when the key or value cannot be read.
using MajorVersionReader = std::function<std::optional<std::uint32_t>()>;

// 11 for builds from 22000 on (the registry still says 10 there); otherwise
// the registry's major number, 0 when unreadable. The reader runs only when needed.
std::uint32_t windows_major(std::string_view build_text, const MajorVersionReader& read_major);

// The text for a `wProcessorArchitecture` value.
std::string_view windows_arch_text(std::uint16_t processor_architecture);

// "Windows <major> (<build>) (<arch>)".
std::string windows_os_text(std::uint32_t major, std::string_view build_text, std::string_view arch_text);

} // namespace lorvane::hardware
