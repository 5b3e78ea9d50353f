// Processor facts as the platform gathers them, and the rules that turn them
// into the `CpuInfo` record. Pure functions.
#pragma once

#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lorvane::hardware {

// The architecture this program was built for; not queried at run time.
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view build_arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view build_arch = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr std::string_view build_arch = "x86";
#elif defined(__arm__) || defined(_M_ARM)
inline constexpr std::string_view build_arch = "arm";
#else
#error "unknown build architecture"
#endif

struct CpuFacts {
    std::uint64_t logical_processors = 0;
    std::string brand; // the first logical processor's, as UTF-8
    std::optional<std::uint64_t> physical_cores;
    std::uint32_t current_mhz = 0; // first logical processor; 0 when unknown
};

struct CpuInfo {
    std::string name;
    std::uint64_t cores = 0;
    std::uint64_t threads = 0;
    double base_clock_ghz = 0.0;
    double current_clock_ghz = 0.0;
    std::string arch;
    bool operator==(const CpuInfo&) const = default;
};

// Drops "(R)" then "(TM)", halves runs of double spaces in one pass, trims
// Unicode white space, and cuts at the first " @ " (the clock suffix).
std::string clean_cpu_name(std::string_view brand);

CpuInfo make_cpu_info(const CpuFacts& facts);

// The 48 bytes of CPUID leaves 0x80000002-4 as text: up to the first NUL,
// empty when that is not valid UTF-8.
std::string brand_from_cpuid_bytes(std::span<const char, 48> bytes);

Json to_json(const CpuInfo& cpu);

} // namespace lorvane::hardware
