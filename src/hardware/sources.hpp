// The platform seam of the hardware module: what each operating system's
// source file (sources_*.cpp and friends) supplies. These functions only read
// facts; every decision about them is made in the portable files.
#pragma once

#include "hardware/cpu.hpp"
#include "hardware/gpu.hpp"
#include "hardware/memory.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::hardware {

// The operating-system family this build is for, lower case ("linux", "windows").
std::string_view platform_text();

CpuFacts read_cpu_facts();
MemoryFacts read_memory_facts();
std::string os_description();

// One row per display adapter; the error text describes a query that failed.
[[nodiscard]] std::expected<std::vector<GpuRow>, std::string> query_video_controllers();

// The processor's own brand (CPUID leaves 0x80000002-4); nullopt where the
// processor has no such leaves.
std::optional<std::string> cpuid_brand();

} // namespace lorvane::hardware
