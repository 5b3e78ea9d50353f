// The capture life cycle against a fake PresentMon: what is launched, when a
// start fails, and that stop, replace and destruction end the child.
#include "fake_presentmon.hpp"

#include "common/log.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> terminate_args = {"-terminate_existing_session"};

class FpsMonitorTest : public ::testing::Test {
protected:
    FpsMonitorOptions options() {
        return {.working_dir = dir.path(), .launch = fake.launcher(), .poll_interval = 10ms};
    }
    void install_presentmon() { dir.write("bin/PresentMon.exe", "stand-in"); }

    lorvane::test::TempDir dir;
    test::FakePresentMon fake;
};

TEST_F(FpsMonitorTest, NotFoundLaunchesNothing) {
    dir.write("bin/presentmon.exe", "wrong case");
    if (std::filesystem::exists(dir.path() / "bin" / "PresentMon.exe")) {
        // A case-insensitive file system (Windows): there the name is PresentMon.exe itself.
        std::filesystem::remove(dir.path() / "bin" / "presentmon.exe");
    }
    dir.write("PresentMon.exe.bak", "");
    FpsMonitor monitor(options());
    EXPECT_EQ(monitor.start("g.exe"), std::unexpected(std::string(not_found_text)));
    EXPECT_FALSE(monitor.is_running());
    EXPECT_TRUE(fake.requests.empty());
}

TEST_F(FpsMonitorTest, LaunchesTheFirstCandidateWithTheFixedArguments) {
    const struct {
        std::vector<std::string> entries; // a trailing '/' makes a directory
        std::string launched;
    } cases[] = {
        {{"bin/PresentMon.exe", "PresentMon.exe"}, "bin/PresentMon.exe"},
        {{"PresentMon.exe"}, "PresentMon.exe"},
        {{"bin/PresentMon.exe/"}, "bin/PresentMon.exe"}, // any entry counts
    };
    for (const auto& c : cases) {
        lorvane::test::TempDir here;
        for (const auto& entry : c.entries) {
            entry.ends_with('/') ? (void)std::filesystem::create_directories(here.path() / entry)
                                 : (void)here.write(entry, "");
        }
        test::FakePresentMon presentmon;
        {
            FpsMonitor monitor({.working_dir = here.path(), .launch = presentmon.launcher()});
            ASSERT_TRUE(monitor.start("my game.exe").has_value());
            EXPECT_TRUE(monitor.is_running());
        }
        ASSERT_EQ(presentmon.requests.size(), 2u) << c.launched; // the capture, then its ending
        EXPECT_EQ(presentmon.requests[0].program, here.path() / c.launched);
        EXPECT_EQ(presentmon.requests[0].working_dir, here.path());
        EXPECT_EQ(presentmon.requests[0].args,
                  (std::vector<std::string>{"-stop_existing_session", "-process_name", "my game.exe", "-output_file",
                                            "fps.csv", "-no_console_stats"}));
        EXPECT_EQ(presentmon.requests[1].program, here.path() / c.launched);
        EXPECT_EQ(presentmon.requests[1].args, terminate_args);
    }
}

TEST_F(FpsMonitorTest, FailedStartsRecordNoSession) {
    install_presentmon();
    FpsMonitor monitor(options());
    fake.refuse = OsError{"Permission denied", 13};
    EXPECT_EQ(monitor.start("g.exe"),
              std::unexpected(std::string("Failed to start PresentMon: Permission denied (os error 13)")));
    EXPECT_FALSE(monitor.is_running());

    fake.refuse.reset();
    fake.exit_at_once = 1;
    EXPECT_EQ(monitor.start("g.exe"),
              std::unexpected(std::string("PresentMon exited right after starting (exit code 1)")));
    EXPECT_FALSE(monitor.is_running());
    EXPECT_EQ(monitor.stop(), std::unexpected(std::string(no_session_text)));
}

TEST_F(FpsMonitorTest, StartRemovesALeftoverCaptureAndStopReadsTheNewOne) {
    install_presentmon();
    dir.write("fps.csv", "Application,MsBetweenPresents\ng.exe,10\ng.exe,10\n");
    FpsMonitor monitor(options());
    ASSERT_TRUE(monitor.start("g.exe").has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "fps.csv"));

    dir.write("fps.csv", "Application,MsBetweenPresents\ng.exe,20\nother.exe,1\ng.exe,30\n");
    for (int i = 0; i < 500 && monitor.frames_so_far() != 2u; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(monitor.frames_so_far(), 2u);
    // Rows written just before the child ends are read by the final pass.
    std::ofstream(dir.path() / "fps.csv", std::ios::app) << "g.exe,40\n";
    const auto stats = monitor.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->total_frames, 3u);
    EXPECT_DOUBLE_EQ(stats->min_fps, 25.0);
    EXPECT_GT(stats->duration_secs, 0.0);
    EXPECT_FALSE(monitor.frames_so_far().has_value());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "fps.csv")); // the capture stays for the user
}

TEST_F(FpsMonitorTest, StopEndsTheChildCleanlyOrByForce) {
    install_presentmon();
    FpsMonitor monitor(options());
    ASSERT_TRUE(monitor.start("g.exe").has_value());
    const auto stats = monitor.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->total_frames, 0u);
    EXPECT_EQ(fake.captures.at(0)->exit_code, 0);
    EXPECT_FALSE(fake.captures.at(0)->killed);
    EXPECT_EQ(monitor.stop(), std::unexpected(std::string(no_session_text)));

    fake.ends_on_terminate = false; // a hung PresentMon
    ASSERT_TRUE(monitor.start("g.exe").has_value());
    ASSERT_TRUE(monitor.stop().has_value());
    EXPECT_TRUE(fake.captures.at(1)->killed);
}

TEST_F(FpsMonitorTest, AStartReplacesAndDestructionEnds) {
    install_presentmon();
    {
        FpsMonitor monitor(options());
        ASSERT_TRUE(monitor.start("first.exe").has_value());
        ASSERT_TRUE(monitor.start("second.exe").has_value());
        EXPECT_EQ(fake.captures.at(0)->exit_code, 0); // ended before the second launch
        EXPECT_FALSE(fake.captures.at(1)->exit_code.has_value());
        EXPECT_EQ(fake.requests.at(1).args, terminate_args);
    }
    EXPECT_EQ(fake.captures.at(1)->exit_code, 0);
}

TEST_F(FpsMonitorTest, LogsTheStart) {
    install_presentmon();
    std::ostringstream records;
    auto& logger = log::get(log::fps_monitor);
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(records);
    sink->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("%l %n %v", spdlog::pattern_time_type::local, "\n"));
    logger.sinks().push_back(sink);
    const auto level = logger.level();
    logger.set_level(spdlog::level::info);
    {
        FpsMonitor monitor(options());
        ASSERT_TRUE(monitor.start("Game X.exe").has_value());
    }
    logger.set_level(level);
    logger.sinks().pop_back();
    EXPECT_NE(records.str().find("info lorvane_desktop::fps_monitor PresentMon started for process: Game X.exe\n"),
              std::string::npos)
        << records.str();
}

} // namespace
} // namespace lorvane::fps_monitor
