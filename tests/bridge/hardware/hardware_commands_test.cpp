// The four hardware commands through the real dispatcher and through lorvane-cli.
#include "commands/command_table.hpp"
#include "common/fs.hpp"
#include "hardware/hardware.hpp"
#include "hardware/linux_text.hpp"
#include "hardware/sources.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace lorvane {
namespace {

// The keys come in the order the object holds them, so comparing the result with a list checks the
// order of the record as well as its names. A null value gives an empty list.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) {
        out.push_back(key);
    }
    return out;
}

const std::vector<std::string> cpu_keys = {"name", "cores", "threads", "base_clock_ghz", "current_clock_ghz", "arch"};
const std::vector<std::string> ram_keys = {"total_gb", "used_gb", "available_gb"};

TEST(HardwareCommands, EachAnswersItsRecord) {
    const Dispatcher dispatcher = make_dispatcher();
    // A failed command yields a null Json, for which keys() is empty: the comparison then fails
    // without an exception from the parser.
    const auto answer = [&](std::string_view name) {
        const auto a = dispatcher.dispatch(name, Json::object());
        EXPECT_TRUE(a && a->ok) << name;
        return a && a->ok ? Json::parse(a->text) : Json();
    };
    EXPECT_EQ(keys(answer("get_cpu_info")), cpu_keys);
    EXPECT_EQ(keys(answer("get_ram_info")), ram_keys);
    const Json gpus = answer("get_gpu_info");
    ASSERT_TRUE(gpus.is_array());
    // A machine without a GPU answers an empty array, which passes.
    for (const Json& gpu : gpus) {
        EXPECT_EQ(keys(gpu), (std::vector<std::string>{"name", "vram_gb", "driver_version", "resolution"}));
    }
    const Json report = answer("detect_hardware");
    EXPECT_EQ(keys(report), (std::vector<std::string>{"cpu", "gpus", "ram", "os", "platform"}));
    EXPECT_EQ(keys(report["cpu"]), cpu_keys);
    EXPECT_EQ(keys(report["ram"]), ram_keys);
}

test::ProcessResult cli(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    test::RunOptions options{.env = env, .unset_env = {"LORVANE_LOG", "LORVANE_LOG_STYLE"}};
    // Variables given by the caller must not also be on the list of those to remove, so the list
    // is emptied whenever there are any. A call without variables runs with both log settings
    // removed.
    if (!env.empty()) {
        options.unset_env.clear();
    }
    return test::run_process({test::bin_path("lorvane-cli").string(), "detect_hardware"}, options);
}

TEST(HardwareCli, DetectHardwareReportsThisMachineQuietly) {
    const auto r = cli();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Json report = Json::parse(r.out);
    const auto nproc = test::run_process({"/usr/bin/nproc"});
    ASSERT_EQ(nproc.exit_code, 0);
    // nproc counts the processors this process may use, so a CPU affinity limit affects the
    // expected number. stoull stops at the newline that ends the output.
    EXPECT_EQ(report["cpu"]["threads"].get<std::uint64_t>(), std::stoull(nproc.out));
    EXPECT_EQ(report["cpu"]["name"], hardware::clean_cpu_name(hardware::cpuid_brand().value_or("")));
    EXPECT_EQ(report["cpu"]["arch"], "x86_64");
    // Of the memory figures only the total is compared: used and available memory change between
    // the two readings.
    const auto meminfo = hardware::parse_meminfo(read_file("/proc/meminfo").value_or(""));
    ASSERT_TRUE(meminfo.has_value());
    EXPECT_EQ(report["ram"]["total_gb"].get<double>(), hardware::bytes_to_gb(meminfo->total_bytes));
    const std::string os = report["os"];
    // This ties the test to a Debian 12 system; on another distribution it fails.
    EXPECT_TRUE(os.starts_with("Debian GNU/Linux 12 (")) << os;
    EXPECT_TRUE(os.ends_with(" (x86_64)")) << os;
    EXPECT_EQ(report["platform"], "linux");
}

// The expected list is built from the JSON answer of the same run, so log and answer must agree on
// names and rounded sizes. With no GPU, the RAM line follows the CPU line directly.
TEST(HardwareCli, InfoLogShowsStartCpuGpusRamInOrder) {
    const auto r = cli({{"LORVANE_LOG", "info"}, {"LORVANE_LOG_STYLE", "never"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json report = Json::parse(r.out);
    std::vector<std::string> messages;
    std::istringstream lines(r.err);
    const std::string marker = " info  lorvane_desktop::hardware: ";
    for (std::string line; std::getline(lines, line);) {
        // Lines of other log targets or levels are skipped; from a matching line the text after
        // the marker is kept.
        if (const auto at = line.find(marker); at != std::string::npos) {
            messages.push_back(line.substr(at + marker.size()));
        }
    }
    char ram_line[64];
    std::snprintf(ram_line, sizeof ram_line, "RAM: %.1f GB", report["ram"]["total_gb"].get<double>());
    std::vector<std::string> expected = {"开始检测硬件...", "[linux] CPU: " + report["cpu"]["name"].get<std::string>()};
    for (const Json& gpu : report["gpus"]) {
        char gpu_line[512];
        std::snprintf(gpu_line, sizeof gpu_line, "GPU: %s (%.1f GB)", gpu["name"].get<std::string>().c_str(),
                      gpu["vram_gb"].get<double>());
        expected.emplace_back(gpu_line);
    }
    expected.emplace_back(ram_line);
    EXPECT_EQ(messages, expected) << r.err;
}

} // namespace
} // namespace lorvane
