// Processors without the x86 CPUID brand leaves: the platform source falls
// back to what the operating system reports.
#include "hardware/sources.hpp"

namespace lorvane::hardware {

std::optional<std::string> cpuid_brand() {
    return std::nullopt;
}

} // namespace lorvane::hardware
