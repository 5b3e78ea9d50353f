/*
 * Covers the pure steps behind the Windows description: choosing the major version from the build
 * text or the registry, naming the processor architecture, joining the parts, and turning UTF-16
 * registry text into UTF-8. Inputs are plain values and a callback, so no real registry is needed.
 */
#include "hardware/windows_os.hpp"

#include <gtest/gtest.h>

namespace lorvane::hardware {
namespace {

// A build of 22000 or more means 11 without a registry read. A smaller or unparsable build takes
// the registry's major, or 0 if that is absent. Parsing allows a leading plus, but no minus,
// space, trailing letter or value past 32 bits.
TEST(WindowsMajor, BuildDecidesOrRegistryIsRead) {
    const struct {
        std::string_view build;
        std::optional<std::uint32_t> registry;
        std::uint32_t major;
        bool reads_registry;
    } cases[] = {
        {"22631", 10, 11, false},
        {"22000", 10, 11, false},
        {"+22000", 10, 11, false},
        {"19045", 10, 10, true},
        {"21999", std::nullopt, 0, true},
        {"22000a", 10, 10, true},
        {"-22000", 10, 10, true},
        {"", std::nullopt, 0, true},
        {"+", 6, 6, true},
        {" 22000", 10, 10, true},
        {"4294967296", 10, 10, true}, // past 32 bits
        {"4294967295", std::nullopt, 11, false},
    };
    for (const auto& c : cases) {
        bool read = false;
        const auto major = windows_major(c.build, [&] {
            // Records the call itself, since the returned major cannot show whether the registry
            // was read: "19045" and a registry value of 10 would look the same either way.
            read = true;
            return c.registry;
        });
        EXPECT_EQ(major, c.major) << '"' << c.build << '"';
        EXPECT_EQ(read, c.reads_registry) << '"' << c.build << '"';
    }
}

TEST(WindowsArchText, WholeTable) {
    const std::pair<std::uint16_t, std::string_view> cases[] = {
        {0, "x86"},    {1, "mips"},    {2, "alpha"},  {3, "powerpc"}, {4, "x86_64"},      {5, "arm"},
        {6, "ia64"},   {7, "alpha64"}, {8, "x86_64"}, {9, "x86_64"},  {10, "ia32"},       {11, "x86_64"},
        {12, "arm64"}, {13, "arm"},    {14, "ia32"},  {15, "x86_64"}, {0xFFFF, "x86_64"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(windows_arch_text(value), text) << value;
    }
}

TEST(WindowsOsText, AssemblesMajorBuildAndArch) {
    EXPECT_EQ(windows_os_text(10, "19045", "x86_64"), "Windows 10 (19045) (x86_64)");
    EXPECT_EQ(windows_os_text(11, "22631", "arm64"), "Windows 11 (22631) (arm64)");
    // Missing parts are not left out: major 0 and an empty build still give the full pattern.
    EXPECT_EQ(windows_os_text(0, "", "x86_64"), "Windows 0 () (x86_64)");
}

// The explicit lengths keep the NULs in the view; built from the bare literal, it would end at the
// first one.
TEST(RegistryTextToUtf8, RepairsSurrogatesAndDropsTrailingNuls) {
    EXPECT_EQ(registry_text_to_utf8(std::u16string_view(u"19045\0\0", 7)), "19045");
    // A NUL inside the text stays. The literal is split because "\045" would be read as one octal
    // escape.
    EXPECT_EQ(registry_text_to_utf8(std::u16string_view(u"190\0"
                                                        "45\0",
                                                        6)),
              std::string("190\0"
                          "45",
                          6));
    EXPECT_EQ(registry_text_to_utf8(u"\u7248\U0001F600"), "\xE7\x89\x88\xF0\x9F\x98\x80");
    // A surrogate without its partner becomes U+FFFD, the bytes EF BF BD, and its neighbours
    // survive. The expected literals are split because b and c are hex digits and would extend the
    // escape before them.
    const char16_t lone_high[] = {u'a', 0xD800, u'b'};
    const char16_t lone_low[] = {0xDC00, u'c'};
    EXPECT_EQ(registry_text_to_utf8({lone_high, 3}), "a\xEF\xBF\xBD"
                                                     "b");
    EXPECT_EQ(registry_text_to_utf8({lone_low, 2}), "\xEF\xBF\xBD"
                                                    "c");
    EXPECT_EQ(registry_text_to_utf8(u""), "");
}

} // namespace
} // namespace lorvane::hardware
