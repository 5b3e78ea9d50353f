// Parsers for the text of the Linux files the hardware sources read (/proc,
// /sys, os-release). They take content, never a path, so every rule is tested
// with small strings; the readers in *_linux.cpp only fetch the files.
#pragma once

#include "hardware/memory.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lorvane::hardware {

// The first line of a sysfs attribute, without surrounding blanks.
std::string_view first_line(std::string_view text);

// How many CPUs a list such as "0-3,6,8-11" names; nullopt when malformed.
std::optional<std::uint64_t> count_cpu_list(std::string_view text);

// The value of the first "key<tabs/spaces>: value" line of /proc/cpuinfo.
std::optional<std::string> cpuinfo_field(std::string_view cpuinfo, std::string_view key);

// How many "processor" lines /proc/cpuinfo has.
std::uint64_t count_cpuinfo_processors(std::string_view cpuinfo);

// A number in MHz, such as "3593.248", to whole MHz (nearest).
std::optional<std::uint32_t> parse_mhz(std::string_view text);

// MemTotal and MemAvailable (kB) of /proc/meminfo in bytes; nullopt unless
// both are present and well-formed.
std::optional<MemoryFacts> parse_meminfo(std::string_view meminfo);

// A whole number as sysfs writes it: decimal, or hexadecimal with "0x";
// surrounding white space is ignored.
std::optional<std::uint64_t> parse_sysfs_number(std::string_view text);

struct OsRelease {
    std::optional<std::string> name;
    std::optional<std::string> version_id;
};

// NAME and VERSION_ID of an os-release file, unquoted and unescaped.
OsRelease parse_os_release(std::string_view text);

// The kernel's machine name (uname -m) in the vocabulary of the Windows
// architecture texts: x86_64, x86, arm64, arm, ...; other names pass through.
std::string linux_arch_text(std::string_view machine);

// "<NAME> <VERSION_ID> (<kernel release>) (<arch>)"; NAME defaults to "Linux"
// and an absent version leaves no empty word behind.
std::string linux_os_text(const OsRelease& release, std::string_view kernel_release, std::string_view machine);

// The first line of a DRM connector's "modes" file, "1920x1080", as (h, v).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_mode_line(std::string_view modes);

} // namespace lorvane::hardware
