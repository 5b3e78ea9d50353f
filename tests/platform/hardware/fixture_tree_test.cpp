// The Linux readers against small /proc, /sys and /etc trees.
#include "hardware/sources_linux.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace lorvane::hardware {
namespace {

// Only joins the path and never checks that it exists, so a test can pass no_such_tree to get a
// root with nothing to read.
std::filesystem::path tree(const char* name) {
    return test::fixtures_dir() / "hardware" / name;
}

// Passed in as the running kernel's release, so the expected driver versions and OS texts don't
// depend on the machine that runs the tests.
constexpr const char* kernel = "6.1.0-27-amd64";

TEST(LinuxCpuFacts, FixtureTrees) {
    const struct {
        const char* tree;
        // Empty text counts as no brand, just like nullopt: both amd_radeon cases fall back to the
        // same "model name".
        std::optional<std::string> cpuid;
        std::uint64_t threads;
        // An unknown core count is nullopt, not 0, so make_cpu_info can tell that it has to
        // estimate.
        std::optional<std::uint64_t> cores;
        std::string brand;
        std::uint32_t mhz;
    } cases[] = {
        // CPUID wins over "model name"; cores are distinct (package, core) pairs; cpufreq kHz rounds to MHz.
        {"desktop_nvidia", "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz", 4, 2, "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz",
         3696},
        {"desktop_nvidia", "Brand From CPUID", 4, 2, "Brand From CPUID", 3696},
        // No CPUID brand: "model name"; no cpufreq: "cpu MHz" of the first processor.
        {"amd_radeon", std::nullopt, 16, 8, "AMD Ryzen 7 5800X 8-Core Processor", 3593},
        {"amd_radeon", "", 16, 8, "AMD Ryzen 7 5800X 8-Core Processor", 3593},
        // No online list: the cpuN folders; no topology: no core count; no clock anywhere: 0.
        {"laptop_intel", std::nullopt, 8, std::nullopt, "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz", 0},
    };
    for (const auto& c : cases) {
        const CpuFacts facts = read_cpu_facts(tree(c.tree), c.cpuid);
        EXPECT_EQ(facts.logical_processors, c.threads) << c.tree;
        EXPECT_EQ(facts.physical_cores, c.cores) << c.tree;
        EXPECT_EQ(facts.brand, c.brand) << c.tree;
        EXPECT_EQ(facts.current_mhz, c.mhz) << c.tree;
    }
    // The tree has 8 threads and no topology, so the estimate is 8 / 2 = 4 cores. The cleaned name
    // loses "(R)", "(TM)" and the "@ 1.60GHz" tail.
    const CpuInfo laptop = make_cpu_info(read_cpu_facts(tree("laptop_intel"), std::nullopt));
    EXPECT_EQ(laptop.cores, 4u) << "threads / 2 without topology";
    EXPECT_EQ(laptop.name, "Intel Core i5-8250U CPU");
}

// With no files and no CPUID brand the reader still returns facts, with a count of 0, and it is
// make_cpu_info that supplies the placeholder name.
TEST(LinuxCpuFacts, NothingReadableGivesUnknownCpu) {
    const test::TempDir empty;
    const CpuFacts facts = read_cpu_facts(empty.path(), std::nullopt);
    EXPECT_EQ(facts.logical_processors, 0u);
    EXPECT_EQ(make_cpu_info(facts).name, "Unknown CPU");
}

TEST(LinuxMemoryFacts, MeminfoOrZeros) {
    const MemoryFacts desktop = read_memory_facts(tree("desktop_nvidia"));
    // /proc/meminfo counts in kB, so this total stands for 16679560 kB times 1024.
    EXPECT_EQ(desktop.total_bytes, 17079869440u);
    EXPECT_EQ(desktop.available_bytes, 8589934592u);
    // Figures are in GiB, rounded to one decimal: 17079869440 / 2^30 = 15.907 gives 15.9, and the
    // available 8589934592 is exactly 8.0. The middle figure is their difference, 8489934848 bytes
    // or 7.907, which gives 7.9.
    EXPECT_EQ(make_ram_info(desktop), (RamInfo{15.9, 7.9, 8.0}));
    // Failure shows as zeros in both fields, not as an exception, so callers have to treat a total
    // of 0 as unknown.
    for (const auto& root : {tree("laptop_intel"), tree("no_such_tree")}) {
        const MemoryFacts broken = read_memory_facts(root);
        EXPECT_EQ(broken.total_bytes, 0u) << root;
        EXPECT_EQ(broken.available_bytes, 0u) << root;
    }
}

TEST(LinuxOsDescription, OsReleaseLocationsAndFallbacks) {
    // The release is echoed unchanged in the first parentheses, while the machine name is mapped
    // for the second: i686 becomes x86, aarch64 becomes arm64 and x86_64 stays. Without an
    // os-release file the name is plain "Linux" with no version.
    const KernelIdentity x86{kernel, "x86_64"};
    EXPECT_EQ(os_description(tree("desktop_nvidia"), x86), "Debian GNU/Linux 12 (6.1.0-27-amd64) (x86_64)");
    EXPECT_EQ(os_description(tree("laptop_intel"), {"6.5.6-300.fc39.x86_64", "x86_64"}),
              "Fedora Linux 39 (6.5.6-300.fc39.x86_64) (x86_64)");
    EXPECT_EQ(os_description(tree("amd_radeon"), {"6.9.1-arch1-1", "i686"}), "Arch Linux (6.9.1-arch1-1) (x86)");
    EXPECT_EQ(os_description(tree("no_such_tree"), {"6.6.0", "aarch64"}), "Linux (6.6.0) (arm64)");

    const test::TempDir root;
    // The byte 0xFF can't occur in valid UTF-8, so it has to come out as one U+FFFD while the text
    // around it survives. The unquoted VERSION_ID checks that quotes are optional.
    root.write("etc/os-release", "NAME=\"Bad\xFF\"\nVERSION_ID=1\n");
    EXPECT_EQ(os_description(root.path(), x86), "Bad\uFFFD 1 (6.1.0-27-amd64) (x86_64)");
}

TEST(LinuxVideoControllers, OneRowPerDisplayDevice) {
    const auto rows = query_video_controllers(tree("desktop_nvidia"), kernel);
    // The streamed error() is evaluated only when the assertion fails, which is exactly when an
    // error exists. The assertion must also come before *rows is used.
    ASSERT_TRUE(rows.has_value()) << rows.error();
    // The values are spelled with exact types because a variant compares its alternative as well
    // as its value: a 64-bit 2560 would not equal this one. The whole row is compared, so an added
    // AdapterRAM would fail too; its absence is what gives the 0.0 GB below.
    const GpuRow expected = {
        {"Name", std::string("NVIDIA Corporation GA104 [GeForce RTX 3070]")},
        {"DriverVersion", std::string("535.129.03")},
        {"CurrentHorizontalResolution", std::uint32_t{2560}},
        {"CurrentVerticalResolution", std::uint32_t{1440}},
    };
    EXPECT_EQ(*rows, std::vector<GpuRow>{expected}) << "the host bridge and the audio function are not listed";
    EXPECT_EQ(make_gpu_list(*rows).front().resolution, "2560x1440");
    EXPECT_EQ(make_gpu_list(*rows).front().vram_gb, 0.0);
}

TEST(LinuxVideoControllers, VramInTreeDriversAndFirstConnectedConnector) {
    const auto amd = query_video_controllers(tree("amd_radeon"), kernel);
    ASSERT_TRUE(amd.has_value()) << amd.error();
    ASSERT_EQ(amd->size(), 1u);
    const GpuInfo radeon = make_gpu_list(*amd).front();
    EXPECT_TRUE(radeon.name.starts_with("Advanced Micro Devices, Inc. [AMD/ATI] Navi 21")) << radeon.name;
    // The value is above 2^32, so it needs the 64-bit alternative. 17163091968 / 2^30 = 15.984,
    // which rounds to 16.0.
    EXPECT_EQ(amd->front().at("AdapterRAM"), PropertyValue(std::uint64_t{17163091968}));
    EXPECT_EQ(radeon.vram_gb, 16.0) << "no 4 GiB cap";
    EXPECT_EQ(radeon.driver_version, kernel) << "in-tree module without a version of its own";
    EXPECT_EQ(radeon.resolution, "Unknown") << "no connected monitor";

    const auto intel = query_video_controllers(tree("laptop_intel"), kernel);
    ASSERT_TRUE(intel.has_value()) << intel.error();
    // The row count isn't asserted for this tree; at(0) throws on an empty list, where front()
    // would be undefined.
    const GpuInfo igpu = make_gpu_list(*intel).at(0);
    EXPECT_TRUE(igpu.name.starts_with("Intel Corporation ")) << igpu.name;
    EXPECT_NE(igpu.name.find("UHD Graphics 630"), std::string::npos) << igpu.name;
    EXPECT_EQ(igpu.driver_version, kernel) << "built-in driver";
    EXPECT_EQ(igpu.resolution, "1920x1080") << "the connected one of two";
}

TEST(LinuxVideoControllers, UnreadableSysIsAFailedQuery) {
    const test::TempDir empty;
    const auto rows = query_video_controllers(empty.path(), kernel);
    ASSERT_FALSE(rows.has_value());
    EXPECT_NE(rows.error().find("sys/bus/pci/devices"), std::string::npos) << rows.error();
    // A failed query becomes a list with one placeholder entry, so the caller can tell it from a
    // machine with no adapters.
    EXPECT_EQ(gpu_list_from_query(rows, "linux"), std::vector<GpuInfo>{detection_failed_gpu()});

    // A path that exists but can't be listed must also fail, not pass for an empty set of devices.
    empty.write("sys/bus/pci/devices", "a file, not a folder");
    EXPECT_FALSE(query_video_controllers(empty.path(), kernel).has_value());
}

TEST(LinuxVideoControllers, UnknownIdsAndNoDriver) {
    const test::TempDir root;
    // PCI class 0x03 covers all display controllers, and 0x038000 is one that isn't VGA (0x0300).
    // The filter therefore has to look at the base class alone.
    root.write("sys/bus/pci/devices/0000:02:00.0/class", "0x038000\n");
    root.write("sys/bus/pci/devices/0000:02:00.0/vendor", "0x10de\n");
    root.write("sys/bus/pci/devices/0000:02:00.0/device", "0xfffe\n");
    root.write("sys/bus/pci/devices/0000:03:00.0/class", "0x030000\n"); // no ids: not listed
    const auto rows = query_video_controllers(root.path(), kernel);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    const GpuInfo gpu = make_gpu_list(*rows).front();
    // The vendor is found but the device isn't, so the name is built from the vendor's text and
    // the ID in hex. With no driver bound the version is "Unknown"; the kernel release must not
    // stand in for it.
    EXPECT_EQ(gpu.name, "NVIDIA Corporation Device fffe");
    EXPECT_EQ(gpu.driver_version, "Unknown");
}

// A damaged ID database: libpci's error handler must not end the program; the
// lookup fails, every later one too, and the GPU part becomes a failed query.
TEST(LinuxPciNames, ADamagedIdDatabaseIsAnErrorNotAnExit) {
    const auto ids = test::fixtures_dir() / "hardware" / "pci_ids";
    PciNames good(ids / "good.ids");
    EXPECT_EQ(good.lookup(0x10de, 0x2204), "NVIDIA Corporation GA102 [GeForce RTX 3090]");
    EXPECT_EQ(good.lookup(0x1002, 0x1234), "Advanced Micro Devices, Inc. [AMD/ATI] Device 1234");

    PciNames damaged(ids / "damaged.ids");
    // Both attempts use the same object, so the second shows what a lookup does after the first
    // has failed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto name = damaged.lookup(0x10de, 0x2204);
        ASSERT_FALSE(name.has_value()) << *name;
        // The start and end are checked apart because the path between them depends on where the
        // fixtures lie.
        EXPECT_TRUE(name.error().starts_with("PCI ID database: Parse error at ")) << name.error();
        EXPECT_TRUE(name.error().ends_with("damaged.ids, line 3")) << name.error();
        EXPECT_EQ(gpu_list_from_query(std::unexpected(name.error()), "linux"),
                  std::vector<GpuInfo>{detection_failed_gpu()});
    }
}

// libpci is loaded only when an adapter needs naming; a machine without it gets
// the failed GPU query, not a crash on the missing functions.
TEST(LinuxPciNames, AMissingLibpciFailsEveryLookup) {
    // Construction succeeds even with a library that can't be loaded; the error comes out of
    // lookup, and again on the second call.
    PciNames names({}, "libpci-absent.so.3");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto name = names.lookup(0x10de, 0x2204);
        ASSERT_FALSE(name.has_value()) << *name;
        EXPECT_TRUE(name.error().starts_with("cannot load libpci: libpci-absent.so.3")) << name.error();
    }
}

} // namespace
} // namespace lorvane::hardware
