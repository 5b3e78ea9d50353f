#include "capture/capture_targets.hpp"

#include <gtest/gtest.h>

namespace lorvane::fps_monitor {
namespace {

using Stage = MangoHudStage;

TEST(CaptureTargets, ReadyOrWhatIsMissing) {
    const struct {
        CaptureFacts facts;
        Readiness expected;
    } cases[] = {
        {MangoHudFacts{}, {false, "MangoHud is not loaded"}},
        {MangoHudFacts{.stage = Stage::no_control}, {false, "MangoHud has no control socket"}},
        {MangoHudFacts{.stage = Stage::no_folder}, {false, "MangoHud has no log folder"}},
        {MangoHudFacts{.stage = Stage::no_folder, .log_folder = "/tmp/gone"},
         {false, "MangoHud's log folder /tmp/gone does not exist"}},
        {MangoHudFacts{.stage = Stage::ready, .log_folder = "/tmp/logs"}, {true, std::nullopt}},
        // Ready needs a folder, whatever the stage says.
        {MangoHudFacts{.stage = Stage::ready}, {false, "MangoHud has no log folder"}},
        // A config file the start would refuse keeps the process from being ready.
        {MangoHudFacts{.stage = Stage::ready, .log_folder = "/tmp/logs", .unreadable_config = true},
         {false, "MangoHud's config file is one Lorvane does not read"}},
        {PresentMonFacts{.found = true}, {true, std::nullopt}},
        {PresentMonFacts{.found = false}, {false, "PresentMon.exe is not in the bin/ folder"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readiness(c.facts), c.expected) << c.expected.missing.value_or("ready");
    }
}

// The scan's games come first, each with its own process's facts; processes
// with MangoHud that the scan does not know follow; the rest are left out.
TEST(CaptureTargets, GamesThenEveryProcessWithMangoHud) {
    const std::vector<game_detect::GameInfo> games = {
        {.process_name = "cs2", .pid = 30, .game_name = "Counter-Strike 2", .store = "steam"},
        {.process_name = "hl2_linux", .pid = 40, .game_name = "Half-Life 2", .store = "steam"},
    };
    const MangoHudFacts ready{.stage = Stage::ready, .log_folder = "/tmp/logs"};
    const std::vector<ProcessFacts> checked = {
        {.pid = 10, .process_name = "bash", .facts = MangoHudFacts{}},
        {.pid = 20, .process_name = "vkcube", .facts = ready},
        {.pid = 30, .process_name = "cs2", .facts = MangoHudFacts{.stage = Stage::no_control}},
        {.pid = 50, .process_name = "glxgears", .facts = MangoHudFacts{.stage = Stage::no_folder}},
        // The checks stop at a refused config file before they say how far they got.
        {.pid = 60, .process_name = "fifo_conf", .facts = MangoHudFacts{.unreadable_config = true}},
    };
    const std::vector<CaptureTarget> expected = {
        {"cs2", 30, "Counter-Strike 2", {false, "MangoHud has no control socket"}},
        {"hl2_linux", 40, "Half-Life 2", {false, "MangoHud is not loaded"}}, // not among the checked
        {"vkcube", 20, std::nullopt, {true, std::nullopt}},
        {"glxgears", 50, std::nullopt, {false, "MangoHud has no log folder"}},
        {"fifo_conf", 60, std::nullopt, {false, "MangoHud's config file is one Lorvane does not read"}},
    };
    EXPECT_EQ(capture_targets(games, checked, MangoHudFacts{}), expected);
    // Windows: no process is checked; every game has PresentMon's state.
    const auto windows = capture_targets(games, {}, PresentMonFacts{.found = true});
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_TRUE(windows[0].readiness.ready && windows[1].readiness.ready);
    EXPECT_EQ(to_json(expected[2]).dump(),
              R"({"process_name":"vkcube","pid":20,"game_name":null,"ready":true,"missing":null})");
    EXPECT_EQ(to_json(expected[0]).dump(), R"({"process_name":"cs2","pid":30,"game_name":"Counter-Strike 2",)"
                                           R"("ready":false,"missing":"MangoHud has no control socket"})");
}

} // namespace
} // namespace lorvane::fps_monitor
