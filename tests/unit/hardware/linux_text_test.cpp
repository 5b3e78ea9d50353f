/*
 * Checks the parsers that turn text from Linux system files into processor, memory, device,
 * display and system facts. They take the text as an argument and read no files, so literal
 * strings cover both normal and damaged content. Input that cannot be parsed gives an absent value
 * rather than a zero, and the last two tests cover the wording built from the parsed parts.
 */
#include "hardware/linux_text.hpp"

#include <gtest/gtest.h>

namespace lorvane::hardware {
namespace {

// Ranges include both ends, so "0-3,6,8-11" is 4 + 1 + 4 = 9. A reversed or half-open range makes
// the whole list invalid.
TEST(CountCpuList, Table) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"0-1\n", 2},          {"0\n", 1},           {"0-3,6,8-11\n", 9}, {"0,2,4", 3}, {"", std::nullopt},
        {"3-1", std::nullopt}, {"0-", std::nullopt}, {"x", std::nullopt},
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(count_cpu_list(text), count) << text;
    }
}

TEST(Cpuinfo, FirstFieldAndProcessorCount) {
    const std::string_view cpuinfo = "processor\t: 0\nmodel name\t: AMD Ryzen 5 3600\ncpu MHz\t\t: 3593.248\n\n"
                                     "processor\t: 1\nmodel name\t: Other\ncpu MHz\t\t: 2200.000\n";
    EXPECT_EQ(cpuinfo_field(cpuinfo, "model name"), "AMD Ryzen 5 3600");
    EXPECT_EQ(cpuinfo_field(cpuinfo, "cpu MHz"), "3593.248");
    // The whole key must match: "model" is only the start of "model name" and finds nothing. Where
    // a key repeats, the first processor's value is taken.
    EXPECT_EQ(cpuinfo_field(cpuinfo, "model"), std::nullopt);
    EXPECT_EQ(count_cpuinfo_processors(cpuinfo), 2u);
    EXPECT_EQ(count_cpuinfo_processors(""), 0u);
}

// Halves round up, so 2599.5 gives 2600. Negative numbers and "nan" are rejected although they can
// be read as floating-point values.
TEST(ParseMhz, NearestWholeMhz) {
    EXPECT_EQ(parse_mhz("3593.248"), 3593u);
    EXPECT_EQ(parse_mhz(" 2599.5\n"), 2600u);
    EXPECT_EQ(parse_mhz("3600"), 3600u);
    EXPECT_EQ(parse_mhz("fast"), std::nullopt);
    EXPECT_EQ(parse_mhz("-5"), std::nullopt);
    EXPECT_EQ(parse_mhz("nan"), std::nullopt);
}

TEST(ParseMeminfo, NeedsBothFigures) {
    // Figures in kB are multiplied by 1024: 16679560 gives 17079869440 bytes. MemFree is skipped,
    // as the available figure comes from MemAvailable.
    EXPECT_EQ(parse_meminfo("MemTotal:       16679560 kB\nMemFree:         1000000 kB\n"
                            "MemAvailable:    8388608 kB\n")
                  .transform([](MemoryFacts f) {
                      return std::pair{f.total_bytes, f.available_bytes};
                  }),
              (std::pair<std::uint64_t, std::uint64_t>{17079869440, 8589934592}));
    // Besides missing or non-numeric figures, the 20-digit total must fail because it does not fit
    // in 64 bits.
    for (const std::string_view broken :
         {"", "MemTotal: 1 kB\n", "MemTotal: lots kB\nMemAvailable: 1 kB\n",
          "MemTotal: 99999999999999999999 kB\nMemAvailable: 1 kB\n", "\x01\x02garbage"}) {
        EXPECT_FALSE(parse_meminfo(broken).has_value()) << broken;
    }
}

// The "0x" prefix selects hexadecimal and needs digits after it. Trailing text spoils the number,
// except for the newline, and values may exceed 32 bits.
TEST(ParseSysfsNumber, DecimalAndHex) {
    EXPECT_EQ(parse_sysfs_number("0x030000\n"), 0x030000u);
    EXPECT_EQ(parse_sysfs_number("0x10de\n"), 0x10deu);
    EXPECT_EQ(parse_sysfs_number("8589934592\n"), 8589934592u);
    EXPECT_EQ(parse_sysfs_number("0x"), std::nullopt);
    EXPECT_EQ(parse_sysfs_number("12abc"), std::nullopt);
}

TEST(ParseModeLine, FirstLineOnly) {
    using Mode = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(parse_mode_line("1920x1080\n1280x720\n"), (Mode{{1920, 1080}}));
    // A suffix after the height is ignored, whereas a missing width makes the line invalid.
    EXPECT_EQ(parse_mode_line("1920x1080i\n"), (Mode{{1920, 1080}}));
    EXPECT_EQ(parse_mode_line(""), Mode{});
    EXPECT_EQ(parse_mode_line("x1080"), Mode{});
}

// Backslashes stay literal in single quotes but escape the next character in double quotes.
// Comments, lines without a key, carriage returns and a missing final newline must do no harm, and
// PRETTY_NAME must not be taken for NAME.
TEST(OsRelease, QuotingRules) {
    const struct {
        std::string_view text;
        std::optional<std::string> name;
        std::optional<std::string> version_id;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux", "12"},
        {"NAME=Fedora\nVERSION_ID=39\n", "Fedora", "39"},
        {"NAME='Single \\ Quoted'\n", "Single \\ Quoted", std::nullopt},
        {"# NAME=Commented\nNAME=\"Say \\\"hi\\\" \\$HOME\"\n", "Say \"hi\" $HOME", std::nullopt},
        {"NAME=\"Arch Linux\"\r\nBUILD_ID=rolling\r\n", "Arch Linux", std::nullopt},
        {"garbage line\n\nVERSION_ID=\"22.04\"", std::nullopt, "22.04"},
    };
    for (const auto& c : cases) {
        const OsRelease release = parse_os_release(c.text);
        EXPECT_EQ(release.name, c.name) << c.text;
        EXPECT_EQ(release.version_id, c.version_id) << c.text;
    }
}

TEST(LinuxOsText, ShapeAndFallbacks) {
    EXPECT_EQ(linux_os_text({"Debian GNU/Linux", "12"}, "6.1.0-27-amd64", "x86_64"),
              "Debian GNU/Linux 12 (6.1.0-27-amd64) (x86_64)");
    // Without a name the text falls back to "Linux", and a missing version leaves no extra space.
    // The machine name is translated first, here from "aarch64" to "arm64".
    EXPECT_EQ(linux_os_text({std::nullopt, std::nullopt}, "6.6.1", "aarch64"), "Linux (6.6.1) (arm64)");
    EXPECT_EQ(linux_os_text({"Arch Linux", std::nullopt}, "6.9.1-arch1-1", "x86_64"),
              "Arch Linux (6.9.1-arch1-1) (x86_64)");
}

// Families are folded into one name, such as "i386" and "i686" into "x86"; "riscv64" and "ia64"
// pass through unchanged.
TEST(LinuxArchText, MachineNames) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"x86_64", "x86_64"}, {"i686", "x86"},        {"i386", "x86"},        {"aarch64", "arm64"}, {"armv7l", "arm"},
        {"mips64", "mips"},   {"ppc64le", "powerpc"}, {"riscv64", "riscv64"}, {"ia64", "ia64"},
    };
    for (const auto& [machine, text] : cases) {
        EXPECT_EQ(linux_arch_text(machine), text) << machine;
    }
}

} // namespace
} // namespace lorvane::hardware
