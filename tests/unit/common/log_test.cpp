#include "common/log.hpp"

#include <gtest/gtest.h>

namespace lorvane::log {
namespace {

TEST(LogFilter, DirectivesAndTheMostSpecificWins) {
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
    EXPECT_EQ(parse_filter("a=verbose,b=warn"), (std::vector<Directive>{{"b", Level::warn}}));
}

TEST(LogStyle, OnlyTheTwoWordsForceAChoice) {
    EXPECT_EQ(parse_style("always"), ColorMode::always);
    EXPECT_EQ(parse_style("never"), ColorMode::never);
    EXPECT_EQ(parse_style("Never"), ColorMode::automatic);
    EXPECT_EQ(parse_style(std::nullopt), ColorMode::automatic);
}

} // namespace
} // namespace lorvane::log
