/*
 * Runs the text helpers on fixed inputs and compares the exact result: UTF-8 checking and repair,
 * lower-casing, ASCII-only comparison, UTF-16 conversion, Base64 decoding and path splitting. The
 * cases share no state, so their order is free. Two policies meet here: repairing functions put
 * U+FFFD in place of bad input and carry on, while the Base64 decoder gives no result at all.
 * Non-ASCII text is mostly spelled as byte escapes, which fixes the bytes whatever encoding the
 * compiler assumes.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace lorvane {
namespace {

TEST(Utf8, ValidityFollowsTheWellFormedByteTable) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"cs2.exe", true},
        {"\xE6\xB8\xB8\xE6\x88\x8F.exe", true}, // 游戏.exe
        {"\xF0\x9F\x8E\xAE", true},             // a four-byte character
        {"\xC0\xAF", false},                    // overlong '/'
        {"\xED\xA0\x80", false},                // a surrogate
        {"\xF4\x90\x80\x80", false},            // above U+10FFFF
        {"abc\xE6\xB8", false},                 // cut short
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    }
}

TEST(Utf8, LossyRepairReplacesEachMaximalSubpart) {
    EXPECT_EQ(to_utf8_lossy("game.exe"), "game.exe");
    // The literal is split because a hex escape swallows all hex digits that follow: "\xFFb" would
    // be one oversized escape.
    EXPECT_EQ(to_utf8_lossy("a\xFF"
                            "b"),
              "a\uFFFD"
              "b");
    // A truncated three-byte sequence is one replacement, the next byte stays.
    EXPECT_EQ(to_utf8_lossy("\xE6\xB8"
                            "x"),
              "\uFFFD"
              "x");
    // C0 can start no sequence and AF is then a stray continuation byte, so they are two subparts
    // and give two replacements.
    EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\uFFFD\uFFFD");
}

TEST(Lower, UsesTheUnicodeMappingNotJustAscii) {
    EXPECT_EQ(to_lower("CS2.EXE"), "cs2.exe");
    EXPECT_EQ(to_lower("\xC3\x84RGER.EXE"), "\xC3\xA4rger.exe");                                 // Ä -> ä
    EXPECT_EQ(to_lower("\xCE\xA3\xCE\x9A"), "\xCF\x83\xCE\xBA");                                 // ΣΚ -> σκ
    EXPECT_EQ(to_lower("\xD0\x98\xD0\x93\xD0\xA0\xD0\x90"), "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0"); // ИГРА
    // The result can be longer than the input: two bytes become three here, so lower-casing in
    // place would not do.
    EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                                // İ -> i + combining dot
    EXPECT_EQ(to_lower("\xE6\xB8\xB8\xE6\x88\x8F"), "\xE6\xB8\xB8\xE6\x88\x8F"); // no case: unchanged
    EXPECT_EQ(to_lower("A\xFF"), "a\uFFFD");
}

TEST(Lower, AsciiComparisonFoldsOnlyAToZ) {
    EXPECT_TRUE(equals_ignoring_ascii_case("LorVane://LOCALHOST", "lorvane://localhost"));
    EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equals_ignoring_ascii_case("lorvane", "lorvan"));
    // '@' (0x40) and '`' (0x60) differ by 0x20 just as 'A' and 'a' do, so a fold that merely sets
    // that bit would wrongly match them.
    EXPECT_FALSE(equals_ignoring_ascii_case("@[", "`{"));             // one bit apart, but not letters
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x84", "\xC3\xA4")); // Ä, ä: not ASCII
}

TEST(Utf16, RoundTripsAndRepairsUnpairedSurrogates) {
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"cs2.exe", "cs2.exe"},
        {u"\u6E38\u620F", "\xE6\xB8\xB8\xE6\x88\x8F"},
        {u"\U0001F3AE", "\xF0\x9F\x8E\xAE"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
    }
    // Just the lone surrogate is replaced; the 'b' after it is no low surrogate and must survive.
    EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\uFFFDb");
    EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00)}), "\uFFFD");
}

TEST(Base64, DecodesPaddedTextAndRefusesAnythingElse) {
    const struct {
        std::string_view text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", ""},
        {"TQ==", "M"},
        {"TWE=", "Ma"},
        {"TWFu", "Man"},
        {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"TWF", std::nullopt},      // not a whole group
        {"TQ=a", std::nullopt},     // padding in the middle
        {"T===", std::nullopt},     // a group of one sign
        {"TQ==TWFu", std::nullopt}, // padding before the end
        {"TW-u", std::nullopt},     // the URL alphabet is not this one
        {"TW u", std::nullopt},
    };
    for (const auto& c : cases) {
        // Comparing optionals keeps empty text, which decodes to zero bytes, apart from a refusal.
        EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
    }
}

TEST(Path, LastComponentSplitsOnBothSeparators) {
    EXPECT_EQ(last_path_component("/usr/bin/game"), "game");
    EXPECT_EQ(last_path_component("C:\\Games\\x\\eldenring.exe"), "eldenring.exe");
    EXPECT_EQ(last_path_component("Z:\\home/me\\a.exe"), "a.exe");
    EXPECT_EQ(last_path_component("plain"), "plain");
    EXPECT_EQ(last_path_component("dir/"), "");
}

} // namespace
} // namespace lorvane
