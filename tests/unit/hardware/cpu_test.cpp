/*
 * Checks how raw processor facts become the record that is shown and sent as JSON. A brand string
 * is read from a fixed block of 48 bytes, cleaned of trademark marks and clock suffix, and
 * combined with thread, core and MHz figures, with fallbacks where a figure is missing. Each stage
 * is tested alone with literal input, so the results do not depend on the machine.
 */
#include "hardware/cpu.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace lorvane::hardware {
namespace {

// The marks are case-sensitive and "(R)" goes before "(TM)": "X (T(R)M) Y" first becomes "X (TM)
// Y". Double spaces are halved in one pass, so five spaces leave three. Text is cut at the first "
// @ ", but not when nothing precedes it, and trimming also covers Unicode spaces.
TEST(CleanCpuName, Table) {
    const struct {
        std::string_view brand;
        std::string_view name;
    } cases[] = {
        {"Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz", "Intel Core i7-9700K CPU"},
        {"Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz", "Intel Core i5-8400 CPU"},
        {"AMD Ryzen 7 5800X 8-Core Processor             ", "AMD Ryzen 7 5800X 8-Core Processor"},
        {"X (T(R)M) Y", "X Y"},
        {"Intel(r) Core(tm) i3", "Intel(r) Core(tm) i3"},
        {"Plain Brand Name", "Plain Brand Name"},
        {" @ 3.0GHz", "@ 3.0GHz"},
        {"      ", ""},
        {"", ""},
        {"a   b", "a  b"},
        {"a    b", "a  b"},
        {"a     b", "a   b"},
        {"\xE3\x80\x80\tCPU\xC2\xA0\n", "CPU"},
        {"A @ B @ C", "A"},
        {"Name   @ 1GHz", "Name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_cpu_name(c.brand), c.name) << '"' << c.brand << '"';
    }
}

// Without a core count half the threads are assumed, in whole numbers: 12 give 6 and 1 gives 0.
// The one MHz figure fills both clocks. Zero threads discard brand and clock but keep a known core
// count.
TEST(MakeCpuInfo, AppliesTheRecordRules) {
    const struct {
        CpuFacts facts;
        CpuInfo info;
    } cases[] = {
        {{12, "Intel(R) Core(TM) i7-8700", std::nullopt, 3696}, {"Intel Core i7-8700", 6, 12, 3.696, 3.696, "x86_64"}},
        {{1, "Solo", std::nullopt, 3600}, {"Solo", 0, 1, 3.6, 3.6, "x86_64"}},
        {{16, "Ryzen", 8, 0}, {"Ryzen", 8, 16, 0.0, 0.0, "x86_64"}},
        {{0, "Ignored", std::nullopt, 4000}, {"Unknown CPU", 0, 0, 0.0, 0.0, "x86_64"}},
        {{0, "Ignored", 4, 4000}, {"Unknown CPU", 4, 0, 0.0, 0.0, "x86_64"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_cpu_info(c.facts), c.info) << c.facts.brand;
    }
}

TEST(BrandFromCpuidBytes, StopsAtFirstNulAndRejectsBadUtf8) {
    const auto brand = [](std::string_view text) {
        // The zeroed array ends shorter texts with a NUL; a text of 48 bytes fills it and has
        // none.
        std::array<char, 48> bytes{};
        std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
        return brand_from_cpuid_bytes(bytes);
    };
    EXPECT_EQ(brand("Intel(R) Xeon(R)"), "Intel(R) Xeon(R)");
    // The explicit length keeps the bytes after the NUL, which a plain literal would lose.
    EXPECT_EQ(brand(std::string_view("AB\0CD", 5)), "AB");
    EXPECT_EQ(brand(std::string(48, 'x')), std::string(48, 'x'));
    EXPECT_EQ(brand("CPU \xFF"), "");
    EXPECT_EQ(brand(""), "");
}

TEST(CpuJson, KeysInRecordOrder) {
    const CpuInfo cpu{"Intel Core i7-9700K CPU", 8, 8, 3.6, 3.6, "x86_64"};
    EXPECT_EQ(to_json(cpu).dump(), R"({"name":"Intel Core i7-9700K CPU","cores":8,"threads":8,)"
                                   R"("base_clock_ghz":3.6,"current_clock_ghz":3.6,"arch":"x86_64"})");
}

} // namespace
} // namespace lorvane::hardware
