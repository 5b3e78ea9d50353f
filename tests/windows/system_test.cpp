// Processor, memory and graphics-adapter sources on this (Wine) system:
// shape and sanity, not exact values.
#include "common/win32/com.hpp"
#include "hardware/hardware.hpp"
#include "hardware/sources.hpp"

#include <gtest/gtest.h>
#include <objbase.h>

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

// The adapters are read on any thread: one in no apartment, one that is a
// single-threaded apartment (the window's thread saves a capture closed with
// it), one in the multithreaded apartment. Each thread is left as it was.
TEST(WindowsSources, EveryKindOfThreadReadsTheAdapters) {
    std::vector<GpuInfo> plain;
    std::thread([&plain] { plain = get_gpu_info(); }).join();
    ASSERT_FALSE(plain.empty());
    ASSERT_NE(plain, std::vector<GpuInfo>{detection_failed_gpu()});
    for (const DWORD mode : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
        SCOPED_TRACE(mode == COINIT_APARTMENTTHREADED ? "single-threaded" : "multithreaded");
        std::vector<GpuInfo> gpus;
        HRESULT after = E_FAIL;
        std::thread([&gpus, &after, mode] {
            const win32::ComApartment own(mode);
            gpus = get_gpu_info();
            // Still in its own kind of apartment: entering it again only counts.
            after = CoInitializeEx(nullptr, mode);
            if (SUCCEEDED(after)) {
                CoUninitialize();
            }
        }).join();
        EXPECT_EQ(gpus, plain);
        EXPECT_EQ(after, S_FALSE);
    }
}

} // namespace
} // namespace lorvane::hardware
