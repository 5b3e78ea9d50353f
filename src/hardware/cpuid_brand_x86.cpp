// Kept apart from any other intrinsics header: the Windows build reuses this
// file, and there <intrin.h> must not meet <cpuid.h>.
#include "hardware/sources.hpp"

#include <cpuid.h>

#include <array>
#include <cstring>

namespace lorvane::hardware {

std::optional<std::string> cpuid_brand() {
    constexpr unsigned first_leaf = 0x80000002;
    constexpr unsigned last_leaf = 0x80000004;
    if (__get_cpuid_max(0x80000000, nullptr) < last_leaf) {
        return std::nullopt;
    }
    std::array<char, 48> bytes{};
    for (unsigned leaf = first_leaf; leaf <= last_leaf; ++leaf) {
        std::array<unsigned, 4> regs{};
        __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]);
        std::memcpy(bytes.data() + (leaf - first_leaf) * sizeof(regs), regs.data(), sizeof(regs));
    }
    return brand_from_cpuid_bytes(bytes);
}

} // namespace lorvane::hardware
