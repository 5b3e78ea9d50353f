/*
 * Runs hardware detection on fake sources and compares the log text, the resulting record and its
 * JSON with fixed expectations. Lambdas take the place of the CPU, GPU, memory and OS queries, so
 * a failed query or an empty adapter list can be posed at will. Log records reach the tests
 * through a capture object that adds a sink to the shared hardware logger. It has to exist before
 * detection runs, and on destruction it takes its sink off and restores the level.
 */
#include "common/log.hpp"
#include "hardware/report.hpp"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace lorvane::hardware {
namespace {

// Records of the hardware target as "<level> <text>" lines, while it lives.
class CapturedLog {
public:
    CapturedLog() : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_out)) {
        // "\n" line ends on every platform, so the expected texts hold on Windows too.
        m_sink->set_formatter(
            std::make_unique<spdlog::pattern_formatter>("%l %v", spdlog::pattern_time_type::local, "\n"));
        // The logger is shared beyond this object, so its level is saved before being set to info;
        // otherwise the change would carry over into later tests.
        auto& logger = log::get(log::hardware);
        m_old_level = logger.level();
        logger.set_level(log::Level::info);
        logger.sinks().push_back(m_sink);
    }
    // The sink must come off here: the logger holds a shared pointer to it, so it would outlive
    // m_out and write to a destroyed stream.
    ~CapturedLog() {
        auto& sinks = log::get(log::hardware).sinks();
        // Compares pointers, so another capture's sink on the same logger stays in place.
        std::erase(sinks, m_sink);
        log::get(log::hardware).set_level(m_old_level);
    }
    std::string text() const { return m_out.str(); }

private:
    // Declared before m_sink because the sink keeps a reference to this stream: it is built first
    // and destroyed last.
    std::ostringstream m_out;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
    log::Level m_old_level{};
};

HardwareSources fake_sources(std::expected<std::vector<GpuRow>, std::string> gpus) {
    return {
        .cpu =
            [] {
                return CpuFacts{16, "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz", 8, 3600};
            },
        .gpus = [gpus] { return gpus; },
        .memory =
            [] {
                return MemoryFacts{17179869184, 8589934592};
            },
        .os = [] { return std::string("Windows 10 (19045) (x86_64)"); },
        .platform = "windows",
    };
}

// The CPU name loses its (R), (TM) and clock suffix, while the GPU name keeps its (R). The Basic
// Display Adapter row is dropped, which leaves two GPUs of three rows. 4293918720 bytes show as
// 4.0 GB, and a row without AdapterRAM shows as 0.0 GB.
TEST(DetectHardware, LogsStartCpuEachGpuThenRam) {
    const std::vector<GpuRow> rows = {
        {{"Name", std::string("NVIDIA GeForce RTX 3070")}, {"AdapterRAM", std::uint32_t{4293918720}}},
        {{"Name", std::string("Microsoft Basic Display Adapter")}},
        {{"Name", std::string("Intel(R) UHD Graphics 630")}},
    };
    const CapturedLog log;
    const HardwareInfo info = detect_hardware(fake_sources(rows));
    EXPECT_EQ(log.text(), "info 开始检测硬件...\n"
                          "info [windows] CPU: Intel Core i7-9700K CPU\n"
                          "info GPU: NVIDIA GeForce RTX 3070 (4.0 GB)\n"
                          "info GPU: Intel(R) UHD Graphics 630 (0.0 GB)\n"
                          "info RAM: 16.0 GB\n");
    EXPECT_EQ(info.gpus.size(), 2u);
    EXPECT_EQ(info.platform, "windows");
}

TEST(DetectHardware, NoAdapterNoGpuLine) {
    const CapturedLog log;
    const HardwareInfo info = detect_hardware(fake_sources(std::vector<GpuRow>{}));
    EXPECT_EQ(log.text(), "info 开始检测硬件...\n"
                          "info [windows] CPU: Intel Core i7-9700K CPU\n"
                          "info RAM: 16.0 GB\n");
    // Compared as text, so key order counts too. The 3600 of the fake CPU facts becomes 3.6 for
    // both clocks, and no adapters give an empty array rather than a missing key.
    const std::string expected =
        R"j({"cpu":{"name":"Intel Core i7-9700K CPU","cores":8,"threads":16,"base_clock_ghz":3.6,)j"
        R"j("current_clock_ghz":3.6,"arch":"x86_64"},"gpus":[],)j"
        R"j("ram":{"total_gb":16.0,"used_gb":8.0,"available_gb":8.0},)j"
        R"j("os":"Windows 10 (19045) (x86_64)","platform":"windows"})j";
    EXPECT_EQ(to_json(info).dump(), expected);
}

// A failed GPU query does not end detection: the error becomes a warning, a placeholder GPU takes
// the list's place, and the CPU and RAM lines still follow.
TEST(DetectHardware, QueryFailureWarnsBeforeCpuLineAndShowsPlaceholder) {
    const CapturedLog log;
    const HardwareInfo info =
        detect_hardware(fake_sources(std::unexpected(std::string("HRESULT Call failed with: 0x80010106"))));
    EXPECT_EQ(log.text(), "info 开始检测硬件...\n"
                          "warning WMI GPU detection failed: HRESULT Call failed with: 0x80010106\n"
                          "info [windows] CPU: Intel Core i7-9700K CPU\n"
                          "info GPU: Detection Failed (0.0 GB)\n"
                          "info RAM: 16.0 GB\n");
    EXPECT_EQ(info.gpus, std::vector<GpuInfo>{detection_failed_gpu()});

    // On Linux the warning names what failed there.
    const CapturedLog linux_log;
    // The earlier capture is still attached and receives these records too; the new one holds just
    // what was logged after its construction. Being destroyed in reverse order, they restore the
    // levels correctly.
    auto sources = fake_sources(std::unexpected(std::string("cannot list /sys/bus/pci/devices")));
    sources.platform = "linux";
    (void)detect_hardware(sources);
    EXPECT_NE(linux_log.text().find("warning PCI GPU detection failed: cannot list /sys/bus/pci/devices\n"),
              std::string::npos)
        << linux_log.text();
}

// Each source appends its name, so a second call or a changed order would alter the string.
// Default CPU facts also show the fallback name.
TEST(DetectHardware, SourcesReadInOrderOnce) {
    std::string order;
    HardwareSources sources = {
        .cpu =
            [&] {
                order += "cpu,";
                return CpuFacts{};
            },
        .gpus =
            [&] {
                order += "gpus,";
                return std::vector<GpuRow>{};
            },
        .memory =
            [&] {
                order += "memory,";
                return MemoryFacts{};
            },
        .os =
            [&] {
                order += "os";
                return std::string();
            },
        .platform = "linux",
    };
    const HardwareInfo info = detect_hardware(sources);
    EXPECT_EQ(order, "cpu,gpus,memory,os");
    EXPECT_EQ(info.cpu.name, "Unknown CPU");
}

TEST(DetectHardware, NothingLoggedBelowInfo) {
    const CapturedLog log;
    // Set after the capture is built, as its constructor sets the level to info. The failing GPU
    // query makes detection issue a warning besides its info lines, and both lie below err.
    log::get(log::hardware).set_level(log::Level::err);
    detect_hardware(fake_sources(std::unexpected(std::string("x"))));
    EXPECT_EQ(log.text(), "");
}

} // namespace
} // namespace lorvane::hardware
