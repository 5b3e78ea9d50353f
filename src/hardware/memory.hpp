// Physical memory figures as the platform gathers them, and the `RamInfo`
// record built from them. Pure functions.
#pragma once

#include "common/json.hpp"

#include <cstdint>

namespace lorvane::hardware {

// Zeros when the platform could not read them.
struct MemoryFacts {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};

struct RamInfo {
    double total_gb = 0.0;
    double used_gb = 0.0;
    double available_gb = 0.0;
    bool operator==(const RamInfo&) const = default;
};

// Gigabytes of 2^30 bytes with one decimal, halves rounded away from zero.
double bytes_to_gb(std::uint64_t bytes);

RamInfo make_ram_info(const MemoryFacts& facts);

Json to_json(const RamInfo& ram);

} // namespace lorvane::hardware
