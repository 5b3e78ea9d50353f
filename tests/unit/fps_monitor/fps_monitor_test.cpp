// The capture life cycle against a fake PresentMon: what is launched, when a
// start fails, and that stop, replace and destruction end the child.
#include "fake_presentmon.hpp"

#include "common/fs.hpp"
#include "common/log.hpp"
#include "fps_monitor/frame_source.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> terminate_args = {"-terminate_existing_session"};

// Each test gets its own folder, fake and list of finished captures. Monitors are locals of the
// test bodies, so they are destroyed before these members, which their callbacks and launcher
// still use while ending a capture.
class FpsMonitorTest : public ::testing::Test {
protected:
    // Takes the program folder as a parameter so that a test can search elsewhere, while captures
    // stay below the fixture's own folder. The 10 ms poll keeps the waiting tests short.
    PresentMonOptions presentmon(const std::filesystem::path& program_dir) {
        return {
            .program_dir = program_dir, .capture_root = captures(), .launch = fake.launcher(), .poll_interval = 10ms};
    }
    FpsMonitorOptions options() {
        return {.start_source = presentmon_source(presentmon(dir.path())),
                .on_finished = [this](const FinishedCapture& c) { finished.push_back(c); }};
    }
    void install_presentmon() { dir.write("bin/PresentMon.exe", "stand-in"); }
    std::filesystem::path captures() const { return dir.path() / "captures"; }
    // A root that was never created passes as well, since a start may fail before it makes one.
    bool no_capture_folder_left() const {
        return !std::filesystem::exists(captures()) || std::filesystem::is_empty(captures());
    }

    lorvane::test::TempDir dir;
    test::FakePresentMon fake;
    std::vector<FinishedCapture> finished;
};

TEST_F(FpsMonitorTest, NotFoundLaunchesNothing) {
    dir.write("bin/presentmon.exe", "wrong case");
    if (std::filesystem::exists(dir.path() / "bin" / "PresentMon.exe")) {
        // A case-insensitive file system (Windows): there the name is PresentMon.exe itself.
        std::filesystem::remove(dir.path() / "bin" / "presentmon.exe");
    }
    dir.write("PresentMon.exe.bak", "");
    // A directory with the right name must not pass for the program, so existence alone is not
    // enough for a candidate.
    std::filesystem::create_directories(dir.path() / "PresentMon.exe"); // not a program
    FpsMonitor monitor(options());
    EXPECT_EQ(monitor.start("g.exe"), std::unexpected(std::string(presentmon_not_found_text)));
    EXPECT_FALSE(monitor.is_running());
    EXPECT_TRUE(fake.requests.empty());
}

TEST_F(FpsMonitorTest, LaunchesTheFirstProgramCandidateInAPrivateFolder) {
    const struct {
        std::vector<std::string> entries; // a trailing '/' makes a directory, a trailing '*' a file anyone may write
        std::optional<std::string> launched;
    } cases[] = {
        {{"bin/PresentMon.exe", "PresentMon.exe"}, "bin/PresentMon.exe"},
        {{"PresentMon.exe"}, "PresentMon.exe"},
        {{"bin/PresentMon.exe/", "PresentMon.exe"}, "PresentMon.exe"},
        {{"bin/PresentMon.exe/"}, std::nullopt},
#ifndef _WIN32
        {{"bin/PresentMon.exe*"}, std::nullopt},
#endif
    };
    for (const auto& c : cases) {
        lorvane::test::TempDir here;
        // Taken by copy because the '*' marker is cut off below before the name is used.
        for (auto entry : c.entries) {
            if (entry.ends_with('/')) {
                std::filesystem::create_directories(here.path() / entry);
            } else if (entry.ends_with('*')) {
                entry.pop_back();
                // Write permission for others disqualifies the candidate; with no second one to
                // fall back on, the start has to fail.
                std::filesystem::permissions(here.write(entry, ""), std::filesystem::perms::others_write,
                                             std::filesystem::perm_options::add);
            } else {
                here.write(entry, "");
            }
        }
        test::FakePresentMon fake_here;
        PresentMonOptions options = presentmon(here.path());
        options.launch = fake_here.launcher();
        {
            // There is no call to stop: leaving this block destroys the monitor, and that produces
            // the second request checked afterwards.
            FpsMonitor monitor({.start_source = presentmon_source(options)});
            const auto started = monitor.start("my game.exe");
            ASSERT_EQ(started.has_value(), c.launched.has_value()) << c.entries.front();
            if (!c.launched) {
                EXPECT_TRUE(fake_here.requests.empty());
                continue;
            }
            const auto folder = fake_here.requests.at(0).working_dir;
            EXPECT_EQ(folder.parent_path(), captures());
#ifndef _WIN32
            // Equality, not a mask test: one extra bit for group or others fails it.
            EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
#endif
        }
        ASSERT_EQ(fake_here.requests.size(), 2u) << *c.launched; // the capture, then its ending
        EXPECT_EQ(fake_here.requests[0].program, here.path() / *c.launched);
        EXPECT_EQ(fake_here.requests[0].args,
                  (std::vector<std::string>{"-stop_existing_session", "-process_name", "my game.exe", "-output_file",
                                            "fps.csv", "-no_console_stats"}));
        EXPECT_EQ(fake_here.requests[1].program, here.path() / *c.launched);
        EXPECT_EQ(fake_here.requests[1].args, terminate_args);
        EXPECT_EQ(fake_here.requests[1].working_dir, fake_here.requests[0].working_dir);
        // The capture root is shared by all the cases, so a folder left by an earlier one would
        // show up here too.
        EXPECT_TRUE(no_capture_folder_left());
    }
}

TEST_F(FpsMonitorTest, FailedStartsRecordNoSessionAndLeaveNoFolder) {
    install_presentmon();
    FpsMonitor monitor(options());
    // The launch itself fails here, and the message joins the error's text and number.
    fake.refuse = OsError{"Permission denied", 13};
    EXPECT_EQ(monitor.start("g.exe"),
              std::unexpected(std::string("Failed to start PresentMon: Permission denied (os error 13)")));
    EXPECT_FALSE(monitor.is_running());

    fake.refuse.reset();
    // Now the launch succeeds but the child already has an exit code, so the start must look at
    // the child before it reports success.
    fake.exit_at_once = 1;
    EXPECT_EQ(monitor.start("g.exe"),
              std::unexpected(std::string("PresentMon exited right after starting (exit code 1)")));
    EXPECT_FALSE(monitor.is_running());
    EXPECT_EQ(monitor.stop(), std::unexpected(std::string(no_session_text)));
    EXPECT_TRUE(no_capture_folder_left());
}

TEST_F(FpsMonitorTest, StopReadsTheCaptureFolderAndLeavesTheUsersFilesAlone) {
    install_presentmon();
    // Same file name as the capture output, but in the program's folder; reading or deleting it
    // there would show in the last checks.
    dir.write("fps.csv", "the user's own file\n");
    FpsMonitor monitor(options());
    ASSERT_TRUE(monitor.start("g.exe").has_value());
    const auto capture = fake.requests.at(0).working_dir / "fps.csv";
    // The temporary stream closes at the end of the statement, so the rows are on disk before the
    // wait starts.
    std::ofstream(capture) << "Application,MsBetweenPresents\ng.exe,20\nother.exe,1\ng.exe,30\n";
    // Waits at most 500 times 10 ms, about five seconds, for the poll to see both g.exe rows; the
    // other.exe row must not count.
    for (int i = 0; i < 500 && monitor.frames_so_far() != 2u; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(monitor.frames_so_far(), 2u);
    // 20 ms and 30 ms average 25 ms, and 1000 / 25 is 40 frames a second. Averaging the two rates
    // instead would give about 41.7.
    EXPECT_DOUBLE_EQ(monitor.progress()->recent_fps.value_or(0), 40.0);
    // Rows written just before the child ends are read by the final pass.
    std::ofstream(capture, std::ios::app) << "g.exe,40\n";
    const auto stats = monitor.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->total_frames, 3u);
    // The slowest frame is the late 40 ms one: 1000 / 40 = 25. This fails if stop skips the rows
    // appended just before it.
    EXPECT_DOUBLE_EQ(stats->min_fps, 25.0);
    EXPECT_GT(stats->duration_secs, 0.0);
    EXPECT_FALSE(monitor.frames_so_far().has_value());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].frame_times, (std::vector<float>{20, 30, 40})); // in capture order
    EXPECT_EQ(finished[0].source, "PresentMon");
    EXPECT_EQ(lorvane::read_file(dir.path() / "fps.csv"), "the user's own file\n");
    EXPECT_TRUE(no_capture_folder_left());
}

TEST_F(FpsMonitorTest, StopEndsTheChildCleanlyOrByForce) {
    install_presentmon();
    FpsMonitor monitor(options());
    ASSERT_TRUE(monitor.start("g.exe").has_value());
    const auto stats = monitor.stop();
    ASSERT_TRUE(stats.has_value());
    // A capture without a single row still stops successfully, with zero frames rather than an
    // error.
    EXPECT_EQ(stats->total_frames, 0u);
    EXPECT_EQ(fake.captures.at(0)->exit_code, 0);
    EXPECT_FALSE(fake.captures.at(0)->killed);
    EXPECT_EQ(monitor.stop(), std::unexpected(std::string(no_session_text)));

    // The terminate request now leaves the exit code empty, so stop has to fall back on kill.
    fake.ends_on_terminate = false; // a hung PresentMon
    ASSERT_TRUE(monitor.start("g.exe").has_value());
    ASSERT_TRUE(monitor.stop().has_value());
    // Index 1 is the second capture, because the fake does not list terminate launches among its
    // captures.
    EXPECT_TRUE(fake.captures.at(1)->killed);
}

TEST_F(FpsMonitorTest, AStartReplacesKeepingTheFiguresAndDestructionEnds) {
    install_presentmon();
    {
        FpsMonitor monitor(options());
        ASSERT_TRUE(monitor.start("first.exe").has_value());
        ASSERT_TRUE(monitor.start("second.exe").has_value());
        EXPECT_EQ(fake.captures.at(0)->exit_code, 0); // ended before the second launch
        EXPECT_FALSE(fake.captures.at(1)->exit_code.has_value());
        // The requests run first capture, terminate, second capture; index 1 being the terminate
        // shows that the old child ended before the new launch.
        EXPECT_EQ(fake.requests.at(1).args, terminate_args);
        // The replaced capture is handed to the callback during the second start, so its frames
        // are not lost.
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].stats.process_name, "first.exe");
    }
    // The fake still holds the child's state after the monitor is gone, which lets the clean exit
    // be checked here.
    EXPECT_EQ(fake.captures.at(1)->exit_code, 0);
}

TEST_F(FpsMonitorTest, AStartThatCannotStartLeavesTheRunningCaptureRunning) {
    install_presentmon();
    FpsMonitor monitor(options());
    ASSERT_TRUE(monitor.start("first.exe").has_value());
    // With the program gone the second start fails, and it has to find that out before it touches
    // the running capture.
    std::filesystem::remove_all(dir.path() / "bin");
    EXPECT_EQ(monitor.start("second.exe"), std::unexpected(std::string(presentmon_not_found_text)));
    EXPECT_TRUE(monitor.is_running());
    EXPECT_FALSE(fake.captures.at(0)->exit_code.has_value());
    const auto stats = monitor.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->process_name, "first.exe");
}

TEST_F(FpsMonitorTest, LogsTheStart) {
    install_presentmon();
    std::ostringstream records;
    auto& logger = log::get(log::fps_monitor);
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(records);
    // The pattern has no time and the line end is fixed to "\n", so the record can be compared
    // exactly on each platform.
    sink->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("%l %n %v", spdlog::pattern_time_type::local, "\n"));
    // The logger outlives this test while the sink writes to a local stream, so the sink must be
    // removed before the stream goes away.
    logger.sinks().push_back(sink);
    const auto level = logger.level();
    // Info must be let through for the start message to reach the sink; the former level is put
    // back afterwards.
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

// An hour and more of frames, in the reader's batches: every frame kept in
// order, and the store never holds more than 5 bytes a frame.
TEST(FrameStore, GrowsByAQuarterAndKeepsEveryFrame) {
    std::vector<float> frames;
    std::vector<float> batch(72);
    for (std::size_t next = 0; frames.size() < 10'000'000;) {
        for (float& frame : batch) {
            // The counter runs on across batches, so the element at index i must hold i % 1000.
            frame = static_cast<float>(next++ % 1000);
        }
        append_frames(frames, batch);
        // A float takes 4 bytes, so a capacity a quarter above the size is exactly 5 bytes a
        // frame; doubling would reach nearly 8.
        const double bytes_per_frame =
            static_cast<double>(frames.capacity() * sizeof(float)) / static_cast<double>(frames.size());
        // Short stores are exempt, as a little spare room weighs heavily on few frames.
        if (frames.size() > 100'000) {
            ASSERT_LE(bytes_per_frame, 5.0) << frames.size() << " frames";
        }
    }
    // The stride shares no factor with 1000, so the samples fall on differing values and a shifted
    // or lost batch shows up.
    for (std::size_t i = 0; i < frames.size(); i += 9'973) {
        ASSERT_EQ(frames[i], static_cast<float>(i % 1000)) << i;
    }
}

} // namespace
} // namespace lorvane::fps_monitor
