// What can be captured, found on this machine: real games under Xvfb, one
// started as a user does with `lorvane-cli launch`, others with MangoHud set up
// by hand or not at all. Other work on the machine may run its own games, so
// each is looked up by its pid.
#include "background.hpp"

#include "capture/capture_targets.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;
using test::Background;

std::optional<CaptureTarget> target_of(pid_t pid) {
    for (auto& target : list_capture_targets()) {
        if (std::cmp_equal(target.pid, pid)) {
            return target;
        }
    }
    return std::nullopt;
}

TEST(CaptureTargets, EachRealGameWithItsState) {
    const test::TempDir dir;
    const test::VirtualDisplay display;
    const auto logs = dir.path() / "logs";
    std::filesystem::create_directories(logs);
    const std::pair<std::string, std::string> on_display{"DISPLAY", display.display()};

    // Started as a user does: lorvane-cli sets up MangoHud with control and a log folder.
    Background launched({test::bin_path("lorvane-cli").string(), "launch", "--", "vkcube"},
                        {on_display, {"XDG_DATA_HOME", (dir.path() / "data").string()}});
    // MangoHud without its control socket: listed, not ready.
    Background no_control({"mangohud", "glxgears"},
                          {on_display, {"MANGOHUD_CONFIG", "no_display,output_folder=" + logs.string()}});
    // No MangoHud and not a game the scan knows: not offered at all.
    Background plain({"glxgears"}, {on_display});

    std::optional<CaptureTarget> ready;
    std::optional<CaptureTarget> missing;
    // A software-rendered game on a loaded machine takes seconds to map MangoHud and open its socket.
    EXPECT_TRUE(test::wait_until(
        [&] {
            ready = target_of(launched.pid());
            missing = target_of(no_control.pid());
            return (ready && ready->readiness.ready) || !launched.running();
        },
        60s));
    ASSERT_TRUE(launched.running()) << "vkcube ended";
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->process_name, "vkcube");
    EXPECT_EQ(ready->game_name, std::nullopt);
    EXPECT_EQ(ready->readiness, (Readiness{true, std::nullopt}));

    ASSERT_TRUE(test::wait_until([&] { return (missing = target_of(no_control.pid())).has_value(); }, 60s));
    EXPECT_EQ(missing->process_name, "glxgears");
    EXPECT_EQ(missing->readiness, (Readiness{false, "MangoHud has no control socket"}));

    ASSERT_TRUE(plain.running());
    EXPECT_EQ(target_of(plain.pid()), std::nullopt);
}

} // namespace
} // namespace lorvane::fps_monitor
