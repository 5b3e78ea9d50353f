// The Linux readers against the machine the tests run on: shape and sanity.
#include "hardware/hardware.hpp"
#include "hardware/sources.hpp"
#include "hardware/sources_linux.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace lorvane::hardware {
namespace {

TEST(LiveMachine, Processor) {
    const CpuFacts facts = read_cpu_facts();
    EXPECT_EQ(facts.logical_processors, static_cast<std::uint64_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_FALSE(facts.brand.empty());
    // The count is optional, so it is checked only when the machine exposes its topology.
    if (facts.physical_cores) {
        EXPECT_GE(*facts.physical_cores, 1u);
        EXPECT_LE(*facts.physical_cores, facts.logical_processors);
    }
    const CpuInfo cpu = get_cpu_info();
    EXPECT_EQ(cpu.arch, "x86_64");
    // The two clocks must be equal here. The limit of 10 catches a missed MHz to GHz conversion:
    // 3696 MHz has to arrive as about 3.7.
    EXPECT_EQ(cpu.base_clock_ghz, cpu.current_clock_ghz);
    EXPECT_LT(cpu.base_clock_ghz, 10.0);
    EXPECT_EQ(cpu.name.find("(R)"), std::string::npos) << cpu.name;
}

TEST(LiveMachine, CpuidBrandIsThisProcessors) {
    const auto brand = cpuid_brand();
    ASSERT_TRUE(brand.has_value()) << "an x86-64 processor has the brand leaves";
    EXPECT_FALSE(brand->empty());
    // Ties the public result to its source: the reported name must be the CPUID text after
    // cleaning, not "model name".
    EXPECT_EQ(get_cpu_info().name, clean_cpu_name(*brand));
}

TEST(LiveMachine, Memory) {
    const MemoryFacts memory = read_memory_facts();
    // 64u << 20 is 67108864 bytes, or 64 MiB, a floor low enough for a small test machine yet high
    // enough to expose a figure left in kB or MB.
    EXPECT_GT(memory.total_bytes, 64u << 20);
    EXPECT_GT(memory.available_bytes, 0u);
    EXPECT_LE(memory.available_bytes, memory.total_bytes);
}

TEST(LiveMachine, OsTextAndPlatform) {
    const std::string os = os_description();
    // This ties the test to its host: it passes only on Debian 12 with an x86_64 kernel.
    EXPECT_TRUE(os.starts_with("Debian GNU/Linux 12 (")) << os;
    EXPECT_TRUE(os.ends_with(") (x86_64)")) << os;
    EXPECT_NE(os.find(running_kernel().release), std::string::npos) << os;
    EXPECT_EQ(platform_text(), "linux");
}

TEST(LiveMachine, VideoControllersQuerySucceeds) {
    const auto rows = query_video_controllers();
    ASSERT_TRUE(rows.has_value()) << rows.error();
    // The number of rows isn't asserted, since a machine may have no display device; at() throws
    // if a row lacks its name.
    for (const GpuRow& row : *rows) {
        EXPECT_TRUE(std::holds_alternative<std::string>(row.at("Name")));
    }
    EXPECT_EQ(get_gpu_info().size(), make_gpu_list(*rows).size());
}

} // namespace
} // namespace lorvane::hardware
