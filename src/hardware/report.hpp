// The hardware report: every source read once, in a fixed order, with a
// short summary logged under lorvane_desktop::hardware.
#pragma once

#include "common/json.hpp"
#include "hardware/cpu.hpp"
#include "hardware/gpu.hpp"
#include "hardware/memory.hpp"

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace lorvane::hardware {

struct HardwareInfo {
    CpuInfo cpu;
    std::vector<GpuInfo> gpus;
    RamInfo ram;
    std::string os;
    std::string platform;
    bool operator==(const HardwareInfo&) const = default;
};

// Where the report's facts come from: the platform in the program, fakes in tests.
struct HardwareSources {
    std::function<CpuFacts()> cpu;
    std::function<std::expected<std::vector<GpuRow>, std::string>()> gpus;
    std::function<MemoryFacts()> memory;
    std::function<std::string()> os;
    std::string platform;
};

// Logs "开始检测硬件...", reads processor, adapters (which may log the query
// warning), memory and os text in that order, then logs the CPU line, one
// line per adapter and the RAM line.
HardwareInfo detect_hardware(const HardwareSources& sources);

Json to_json(const HardwareInfo& info);

} // namespace lorvane::hardware
