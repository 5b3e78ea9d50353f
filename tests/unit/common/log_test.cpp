/*
 * Checks how log filters and colour choices are read from text, and how text is escaped before it
 * is written. A filter goes through parse_filter into directives, from which level_for picks the
 * level of one target. The last test sends a record through the installed logger and reads it back
 * from stderr.
 */
#include "common/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lorvane::log {
namespace {

TEST(LogFilter, DirectivesAndTheMostSpecificWins) {
    // A target that no directive matches gets err, and a target named without a level gets trace.
    // In "lorvane_desktop::hardware=trace,lorvane_desktop=warn" both directives match the hardware
    // target, and the longer name wins in either order. A name matches whole parts only, so
    // lorvane_desktopx is not covered by lorvane_desktop.
    const struct {
        const char* filter;
        std::string_view target;
        Level expected;
    } cases[] = {
        {"", root, Level::err},
        {"nonsense=loud", hardware, Level::err},
        {"info", hardware, Level::info},
        {"INFO", root, Level::info},
        {"lorvane_desktop=info", hardware, Level::info},
        {"lorvane_desktop=info", "lorvane_desktopx", Level::err},
        {"lorvane_desktop::hardware=debug", root, Level::err},
        {"lorvane_desktop::hardware=debug", hardware, Level::debug},
        {"lorvane_desktop=warn,lorvane_desktop::hardware=trace", hardware, Level::trace},
        {"lorvane_desktop::hardware=trace,lorvane_desktop=warn", hardware, Level::trace},
        {"lorvane_desktop::hardware=trace,lorvane_desktop=warn", game_detect, Level::warn},
        {"debug,lorvane_desktop::fps_monitor=off", fps_monitor, Level::off},
        {"debug,lorvane_desktop::fps_monitor=off", game_detect, Level::debug},
        {" lorvane_desktop = info , ", root, Level::info},
        {"lorvane_desktop", game_detect, Level::trace},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(level_for(parse_filter(c.filter), c.target), c.expected) << c.filter << " / " << c.target;
    }
}

TEST(LogFilter, MalformedDirectivesAreDropped) {
    EXPECT_TRUE(parse_filter("=info,a=,=").empty());
    // An unknown level drops only its own directive; the one after the comma is kept.
    EXPECT_EQ(parse_filter("a=verbose,b=warn"), (std::vector<Directive>{{"b", Level::warn}}));
}

TEST(LogStyle, OnlyTheTwoWordsForceAChoice) {
    // Unlike the level names in a filter, these words must match in letter case.
    EXPECT_EQ(parse_style("always"), ColorMode::always);
    EXPECT_EQ(parse_style("never"), ColorMode::never);
    EXPECT_EQ(parse_style("Never"), ColorMode::automatic);
    EXPECT_EQ(parse_style(std::nullopt), ColorMode::automatic);
}

} // namespace
} // namespace lorvane::log

namespace lorvane::log {
namespace {

TEST(LogEscape, ControlCharactersAndBrokenUtf8AreMadeVisible) {
    // Backslashes that are already in the text stay single, so a path remains readable. Valid
    // UTF-8 passes through, while each byte of a broken or cut sequence is shown on its own. The
    // C1 case is split into two literals because the hex escape would otherwise take in the digits
    // 31.
    const struct {
        std::string_view text;
        std::string escaped;
    } cases[] = {
        {"game.exe", "game.exe"},
        {"C:\\Games\\x.exe", "C:\\Games\\x.exe"},
        {"a\nERROR forged line", "a\\nERROR forged line"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[31mred\x1b[0m", "\\e[31mred\\e[0m"},
        {std::string_view("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\u009b31m"}, // C1 control sequence introducer
        {"游戏.exe", "游戏.exe"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff\xfe", "bad\\xff\\xfe"},
        {"cut\xe6\xb8", "cut\\xe6\\xb8"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate encoded in UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_controls(c.text), c.escaped) << c.escaped;
    }
}

TEST(LogEscape, EveryRecordIsOneLine) {
#ifdef _WIN32
    // The console sink writes to the Win32 standard-error handle, which gtest's
    // capture of the C runtime's stderr does not see; the escaping itself is
    // tested above on every platform.
    GTEST_SKIP() << "stderr capture cannot see the console sink on Windows";
#endif
    install();
    testing::internal::CaptureStderr();
    get(root).error("process: {}", "g.exe\n2026-01-01T00:00:00.000 error lorvane_desktop: forged\x1b[2J");
    const std::string written = testing::internal::GetCapturedStderr();
    // The one newline is the end of the record itself; the one inside the process name must have
    // been escaped, or there would be two.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
    EXPECT_NE(written.find("process: g.exe\\n2026-01-01T00:00:00.000 error lorvane_desktop: forged\\e[2J"),
              std::string::npos)
        << written;
}

} // namespace
} // namespace lorvane::log
