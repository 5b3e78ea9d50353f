/*
 * Pins how byte counts become gigabyte figures with one decimal, how a RAM record is built from
 * total and available bytes, and how that record looks as JSON.
 */
#include "hardware/memory.hpp"

#include <gtest/gtest.h>

namespace lorvane::hardware {
namespace {

// A gigabyte is 2^30 bytes here: 268435456 is 0.25, or 2.5 tenths, and goes up to 0.3.
TEST(BytesToGb, RoundsTenthsHalfAwayFromZero) {
    const struct {
        std::uint64_t bytes;
        double gb;
    } cases[] = {
        {0, 0.0},
        {17179869184, 16.0},
        {8589934591, 8.0},
        {268435456, 0.3},
        {161061273, 0.1}, // 0.14999... tenths stays down
        {2147483648, 2.0},
        {1073741824, 1.0},
        {4293918720, 4.0},
        {17079869440, 15.9},
        {UINT64_MAX, 17179869184.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bytes_to_gb(c.bytes), c.gb) << c.bytes;
    }
}

// Used is total minus available, taken in bytes: 17079869440 - 8589934592 = 8489934848, which
// rounds to 7.9. It stops at 0.0 when available exceeds total.
TEST(MakeRamInfo, ConvertsEachFigureOnItsOwn) {
    const struct {
        MemoryFacts facts;
        RamInfo info;
    } cases[] = {
        {{17079869440, 8589934592}, {15.9, 7.9, 8.0}},
        {{0, 0}, {0.0, 0.0, 0.0}},
        {{8589934592, 8589934592}, {8.0, 0.0, 8.0}},
        // Inconsistent input does not wrap around into exabytes in use.
        {{1073741824, 2147483648}, {1.0, 0.0, 2.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_ram_info(c.facts), c.info) << c.facts.total_bytes << " " << c.facts.available_bytes;
    }
}

TEST(RamJson, KeysInRecordOrderWholeValuesKeepPoint) {
    EXPECT_EQ(to_json(RamInfo{16.0, 7.9, 8.1}).dump(), R"({"total_gb":16.0,"used_gb":7.9,"available_gb":8.1})");
}

} // namespace
} // namespace lorvane::hardware
