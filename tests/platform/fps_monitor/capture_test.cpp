// Whole captures: FpsMonitor launching the PresentMon double for real.
#include "fps_monitor/fps_monitor.hpp"

#include "presentmon_double/double_support.hpp"
#include "presentmon_double/proc_inspect.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;

// What the double reads from the environment, set for one test.
class CaptureTest : public ::testing::Test {
protected:
    // The thread count is taken before the test builds a monitor, so it is the level that both the
    // test's own check and TearDown compare with. The replay, rate and log variables are defaults;
    // a test may set them again before it calls start().
    void SetUp() override {
        m_threads = test::baseline_thread_count();
        program = test::install_presentmon_double(dir.path());
        set("LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string());
        set("LORVANE_PM_DOUBLE_RATE", "4000");
        set("LORVANE_PM_DOUBLE_ARGV_LOG", (dir.path() / "argv.log").string());
    }
    // Runs after the test body has returned, so a monitor local to that body is already destroyed
    // and its destructor has had its chance to end the session. The variables are unset first
    // because the environment belongs to the whole test process and would leak into the next test.
    void TearDown() override {
        for (const auto& name : m_set) {
            unsetenv(name.c_str());
        }
        EXPECT_EQ(test::settled_thread_count(m_threads), m_threads) << "a reader thread outlived its session";
        EXPECT_TRUE(test::processes().empty()) << "a child process outlived its session";
    }
    // Overwrites an existing value, which lets a test replace what SetUp chose. A name set twice
    // is recorded twice, and the second unsetenv in TearDown then does nothing.
    void set(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        m_set.push_back(name);
    }
    FpsMonitorOptions options() const { return test::double_options(dir.path()); }
    std::size_t threads_before_start() const { return m_threads; }
    // Waits until the rows PresentMon has written out (all but its last buffer) were read.
    static void wait_for_frames(const FpsMonitor& monitor, std::uint64_t at_least) {
        // At most 1000 naps of 10 ms, so a stalled capture fails after roughly ten seconds instead
        // of hanging. A missing count is treated as zero frames.
        for (int i = 0; i < 1000 && monitor.frames_so_far().value_or(0) < at_least; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        // A fatal failure leaves only this helper; the calling test goes on to its next line.
        ASSERT_GE(monitor.frames_so_far().value_or(0), at_least);
    }

    // Root of everything a test creates: the double under bin, the capture folders under captures,
    // and argv.log.
    lorvane::test::TempDir dir;
    std::filesystem::path program;

private:
    std::size_t m_threads = 0;
    std::vector<std::string> m_set;
};

// The figures of one complete pass over the replayed capture, so rows lost or counted twice show
// up in the total. The extremes are single frames: 1000 / 80.095 ms gives about 12.485 fps, and
// 1000 / 7.854 ms gives about 127.32 fps.
void expect_far_cry_figures(const FpsStats& stats) {
    EXPECT_EQ(stats.process_name, "FarCryNewDawn.exe");
    EXPECT_EQ(stats.total_frames, 1171u);
    EXPECT_NEAR(stats.avg_fps, 76.7566909253204, 1e-4);
    EXPECT_NEAR(stats.fps_1_low, 59.438543517929645, 1e-4);
    EXPECT_NEAR(stats.fps_01_low, 12.796638886016865, 1e-4);
    EXPECT_NEAR(stats.min_fps, 12.485173856045945, 1e-4);
    EXPECT_NEAR(stats.max_fps, 127.32365673542144, 1e-4);
}

TEST_F(CaptureTest, AFullCaptureGivesTheFilesFigures) {
    FpsMonitor monitor(options());
    ASSERT_EQ(monitor.start("FarCryNewDawn.exe"), (std::expected<void, std::string>{}));
    EXPECT_EQ(test::thread_count(), threads_before_start() + 1); // the one reader
    // 1100 and not 1171, because the last rows stay in the double's buffer while it runs. Waiting
    // for the full total here would time out; stop() has to bring in the rest.
    wait_for_frames(monitor, 1100);
    const auto stats = monitor.stop();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    expect_far_cry_figures(*stats); // the rows still in PresentMon's buffer included
    EXPECT_GT(stats->duration_secs, 0.5);
    EXPECT_TRUE(test::processes(program).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "bin" / "presentmon_double.pid")) << "it was not ended cleanly";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "captures")) << "the capture folder was left";

    const auto runs = test::read_argv_log(dir.path() / "argv.log");
    // One entry per launch: the capture itself, then the second run that asks it to end. The size
    // is asserted first because runs[1] is read next.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], std::vector<std::string>{"-terminate_existing_session"});
    // A finished session is gone: a second stop() reports an error and does not repeat the earlier
    // figures.
    EXPECT_EQ(monitor.stop(), std::unexpected(std::string(no_session_text)));
    EXPECT_FALSE(monitor.is_running());
}

TEST_F(CaptureTest, TheUsersFilesInTheWorkingDirectoryAreNeitherReadNorTouched) {
    // Rows due at 1 s and 2 s: the reader's first pass comes before PresentMon creates its file.
    dir.write("replay.csv", "Application,MsBetweenPresents\ng.exe,20\ng.exe,25\n");
    set("LORVANE_PM_DOUBLE_REPLAY", (dir.path() / "replay.csv").string());
    set("LORVANE_PM_DOUBLE_RATE", "1");
    // 500 rows of 5 ms would each count as 200 fps. If the reader picked up this file, the total
    // would pass 2 and the maximum would be 200 instead of the 50 that the 20 ms row gives.
    std::string stale = "Application,MsBetweenPresents\r\n";
    for (int i = 0; i < 500; ++i) {
        stale += "g.exe,5\r\n";
    }
    dir.write("fps.csv", stale);
    const auto cwd = std::filesystem::current_path();
    // PresentMon is given the bare name fps.csv, so the test moves to where a file of that name
    // already lies. A capture running in the caller's folder would read or overwrite it.
    std::filesystem::current_path(dir.path());
    FpsMonitor monitor(options());
    ASSERT_TRUE(monitor.start("g.exe").has_value());
    // Past the second row at 2 s, with half a second to spare.
    std::this_thread::sleep_for(2500ms);
    const auto stats = monitor.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->total_frames, 2u);
    EXPECT_DOUBLE_EQ(stats->max_fps, 50.0);
    EXPECT_EQ(read_file(dir.path() / "fps.csv"), stale);
    // Leaves the temporary folder before it is removed, so the process does not stay in a deleted
    // directory.
    std::filesystem::current_path(cwd);
}

TEST_F(CaptureTest, APresentMonThatRejectsAnOptionFailsTheStart) {
    set("LORVANE_PM_DOUBLE_REJECT", "no_console_stats");
    FpsMonitor monitor(options());
    // The early exit has to come back as an error from start() itself, with the child's exit code
    // in the text, and not surface later as an empty capture.
    EXPECT_EQ(monitor.start("g.exe"),
              std::unexpected(std::string("PresentMon exited right after starting (exit code 1)")));
    EXPECT_FALSE(monitor.is_running());
    EXPECT_EQ(test::read_argv_log(dir.path() / "argv.log").size(), 1u); // nothing launched to end it
}

TEST_F(CaptureTest, TwoStartsInARowCountEveryRowOnce) {
    FpsMonitor monitor(options());
    ASSERT_TRUE(monitor.start("FarCryNewDawn.exe").has_value());
    wait_for_frames(monitor, 600);
    // Starting again while a session runs replaces it. The first session's 600 or more frames must
    // not carry over, since the final figures have to equal those of a single pass with 1171 rows.
    ASSERT_TRUE(monitor.start("FarCryNewDawn.exe").has_value());
    // The first child is already gone when the second start() returns, so exactly one is left.
    EXPECT_EQ(test::processes(program).size(), 1u);
    wait_for_frames(monitor, 1100);
    const auto stats = monitor.stop();
    ASSERT_TRUE(stats.has_value());
    expect_far_cry_figures(*stats);
}

TEST_F(CaptureTest, AHungPresentMonIsEnded) {
    set("LORVANE_PM_DOUBLE_IGNORE_TERM", "1");
    // The double will not react to a request to end, so stop() runs through its whole grace period
    // before it resorts to force. 300 ms keeps that wait short.
    FpsMonitor monitor(test::double_options(dir.path(), {.stop_grace = 300ms}));
    ASSERT_TRUE(monitor.start("FarCryNewDawn.exe").has_value());
    wait_for_frames(monitor, 1100);
    const auto stats = monitor.stop();
    ASSERT_TRUE(stats.has_value());
    // Its unflushed buffer is lost with it; what it had written counts.
    EXPECT_GE(stats->total_frames, 1100u);
    EXPECT_LE(stats->total_frames, 1171u);
    EXPECT_TRUE(test::processes(program).empty());
}

// One monitor is used for three failed starts in a row, so a refused start must leave it ready for
// the next attempt. Only the last case gets as far as the system's own refusal, and its message is
// passed on.
TEST_F(CaptureTest, WhereNoPresentMonCanRun) {
    std::filesystem::remove_all(dir.path() / "bin");
    FpsMonitor monitor(options());
    EXPECT_EQ(monitor.start("g.exe"), std::unexpected(std::string(presentmon_not_found_text)));
    std::filesystem::create_directories(dir.path() / "bin" / "PresentMon.exe");
    EXPECT_EQ(monitor.start("g.exe"),
              std::unexpected(std::string(presentmon_not_found_text))); // a folder is no program
    // The folder has to go first, since a file cannot be written under a name that a directory
    // holds.
    std::filesystem::remove_all(dir.path() / "bin");
    dir.write("bin/PresentMon.exe", "not a program");
    EXPECT_EQ(monitor.start("g.exe"),
              std::unexpected(std::string("Failed to start PresentMon: Permission denied (os error 13)")));
    EXPECT_FALSE(monitor.is_running());
}

TEST_F(CaptureTest, AProcessNameReachesPresentMonAsOneArgument) {
    // Holds both kinds of quotes, a command separator, two forms of command substitution, a pipe,
    // a redirection and a newline. Joining the arguments into one command line would split or run
    // some of it.
    const std::string name = "My \"Game\" 'X'; $(touch pwned) `touch pwned2` & | > out\nline 2.exe";
    {
        // No stop() here: leaving the scope ends the session. Only after that does the log hold
        // both launches, which is why it is read outside the block.
        FpsMonitor monitor(options());
        ASSERT_TRUE(monitor.start(name).has_value());
    }
    const auto runs = test::read_argv_log(dir.path() / "argv.log");
    ASSERT_EQ(runs.size(), 2u);
    // The name must come back byte for byte as a single element, newline included.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"-stop_existing_session", "-process_name", name, "-output_file",
                                                 "fps.csv", "-no_console_stats"}));
    // Traces a shell would leave: each touch makes a file, and the redirection makes out, its name
    // ending at the newline.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned2"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

} // namespace
} // namespace lorvane::fps_monitor
