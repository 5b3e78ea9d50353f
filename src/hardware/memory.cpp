/*
 * Works out used memory in bytes and only then rounds each figure by itself, so the rounded used
 * and available sizes need not add up to the rounded total.
 */
#include "hardware/memory.hpp"

#include <cmath>

namespace lorvane::hardware {

double bytes_to_gb(std::uint64_t bytes) {
    constexpr double per_byte = 0x1p-30;
    // For 16777216000 bytes, 15.625 becomes 156.25, rounds to 156 and gives 15.6.
    return std::round(static_cast<double>(bytes) * per_byte * 10.0) / 10.0;
}

RamInfo make_ram_info(const MemoryFacts& facts) {
    const std::uint64_t t = facts.total_bytes;
    const std::uint64_t a = facts.available_bytes;
    // Inconsistent figures must not wrap around to ~16 EiB in use.
    const std::uint64_t used = a > t ? 0 : t - a;
    return {bytes_to_gb(t), bytes_to_gb(used), bytes_to_gb(a)};
}

Json to_json(const RamInfo& ram) {
    return Json{{"total_gb", ram.total_gb}, {"used_gb", ram.used_gb}, {"available_gb", ram.available_gb}};
}

} // namespace lorvane::hardware
