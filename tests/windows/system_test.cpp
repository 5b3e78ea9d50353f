// Processor, memory and graphics-adapter sources on this (Wine) system:
// shape and sanity, not exact values.
#include "common/log.hpp"
#include "hardware/hardware.hpp"
#include "hardware/sources.hpp"

#include <gtest/gtest.h>
#include <objbase.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <thread>

namespace lorvane::hardware {
namespace {

TEST(WindowsSources, ProcessorAndMemoryFactsAreSane) {
    const CpuFacts cpu = read_cpu_facts();
    EXPECT_GE(cpu.logical_processors, 1u);
    EXPECT_EQ(cpu.logical_processors, std::thread::hardware_concurrency());
    EXPECT_FALSE(cpu.brand.empty()) << "CPUID brand";
    ASSERT_TRUE(cpu.physical_cores.has_value());
    EXPECT_GE(*cpu.physical_cores, 1u);
    EXPECT_LE(*cpu.physical_cores, cpu.logical_processors);

    const MemoryFacts memory = read_memory_facts();
    EXPECT_GT(memory.total_bytes, 0u);
    EXPECT_LE(memory.available_bytes, memory.total_bytes);
    EXPECT_EQ(platform_text(), "windows");
}

TEST(WindowsSources, VideoControllerRowsCarryTheQueriedProperties) {
    for (int call = 0; call < 2; ++call) { // the second call meets process-wide security already set
        const auto rows = query_video_controllers();
        ASSERT_TRUE(rows.has_value()) << rows.error();
        ASSERT_FALSE(rows->empty());
        for (const GpuRow& row : *rows) {
            ASSERT_TRUE(row.contains("Name"));
            EXPECT_TRUE(std::holds_alternative<std::string>(row.at("Name")));
            EXPECT_TRUE(row.contains("AdapterRAM"));
            EXPECT_TRUE(row.contains("CurrentHorizontalResolution"));
        }
    }
}

TEST(WindowsSources, AThreadInASingleThreadedApartmentGetsThePlaceholder) {
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    sink->set_pattern("%l %n: %v");
    auto& logger = log::get(log::hardware);
    logger.sinks().push_back(sink);
    const auto old_level = logger.level();
    logger.set_level(spdlog::level::warn);

    std::vector<GpuInfo> gpus;
    std::thread([&gpus] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        gpus = get_gpu_info();
        CoUninitialize();
    }).join();

    logger.sinks().pop_back();
    logger.set_level(old_level);
    EXPECT_EQ(gpus, std::vector<GpuInfo>{detection_failed_gpu()});
    EXPECT_NE(captured.str().find(
                  "warning lorvane_desktop::hardware: WMI GPU detection failed: HRESULT Call failed with: 0x80010106"),
              std::string::npos)
        << captured.str();
}

} // namespace
} // namespace lorvane::hardware
