// Faults during a live capture with the PresentMon double: PresentMon killed,
// and fps.csv truncated, replaced or deleted under the reader.
#include "capture/capturer.hpp"
#include "capture_writer.hpp"
#include "presentmon_double/double_support.hpp"
#include "presentmon_double/proc_inspect.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;
using test::capture_header;
using test::capture_rows;
using test::CaptureWriter;

constexpr auto poll = 10ms;

class PresentMonFaults : public ::testing::Test {
protected:
    void SetUp() override {
        m_threads = test::baseline_thread_count();
        program = test::install_presentmon_double(dir.path());
        // No replay: the double captures nothing and the test writes fps.csv itself.
        unsetenv("LORVANE_PM_DOUBLE_REPLAY");
    }
    void TearDown() override {
        unsetenv("LORVANE_PM_DOUBLE_REPLAY");
        unsetenv("LORVANE_PM_DOUBLE_RATE");
        EXPECT_EQ(test::settled_thread_count(m_threads), m_threads) << "a reader thread outlived its session";
        EXPECT_TRUE(test::processes().empty()) << "a child process outlived its session";
    }
    std::filesystem::path capture_file() const { return test::running_capture_file(dir.path()); }

    // Waits (at most 10 s) until the reader has counted `at_least` frames; answers the count.
    static std::uint64_t wait_for_frames(const Capturer& capturer, std::uint64_t at_least) {
        for (int i = 0; i < 1000 && capturer.frames_so_far().value_or(0) < at_least; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return capturer.frames_so_far().value_or(0);
    }
    // Lets the reader make several passes over what is there now.
    static void let_reader_pass() { std::this_thread::sleep_for(poll * 8); }

    lorvane::test::TempDir dir;
    std::filesystem::path program;
    Capturer capturer{test::double_options(dir.path(), {.poll_interval = poll})};

private:
    std::size_t m_threads = 0;
};

TEST_F(PresentMonFaults, AKilledPresentMonStillGivesTheFiguresReadSoFar) {
    setenv("LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).c_str(), 1);
    setenv("LORVANE_PM_DOUBLE_RATE", "1000", 1); // 1171 rows over about 1.2 s
    ASSERT_TRUE(capturer.start("FarCryNewDawn.exe").has_value());
    ASSERT_GE(wait_for_frames(capturer, 300), 300u);
    const auto running = test::processes(program);
    ASSERT_EQ(running.size(), 1u);
    ASSERT_EQ(kill(running[0], SIGKILL), 0);
    const std::uint64_t read_before_kill = *capturer.frames_so_far();
    ASSERT_LT(read_before_kill, 1171u) << "the capture had ended before the kill";

    let_reader_pass();
    EXPECT_TRUE(capturer.is_running()); // the session is ours to end
    const auto finished = capturer.finish();
    ASSERT_TRUE(finished.has_value()) << finished.error();
    // Its unwritten rows died with it, and the answer says so.
    EXPECT_EQ(finished->warnings, std::vector<std::string>{"PresentMon ended during the capture (exit code 137), so "
                                                           "the frames it had not yet written are missing"});
    const auto* stats = &finished->stats;
    EXPECT_GE(stats->total_frames, read_before_kill);
    EXPECT_LT(stats->total_frames, 1171u); // its unwritten buffer died with it
    EXPECT_GT(stats->avg_fps, 0.0);
    EXPECT_GT(stats->duration_secs, 0.0);
    EXPECT_FALSE(capturer.is_running());
    EXPECT_TRUE(test::processes(program).empty());
}

// Each case: 100 rows of 10 ms were read, then something happens to fps.csv;
// rows of 20 ms (50 fps) follow; 5 ms rows must never count.
TEST_F(PresentMonFaults, ACaptureFileTruncatedInPlaceIsReadOnWithItsLayout) {
    ASSERT_TRUE(capturer.start("g.exe").has_value());
    CaptureWriter presentmon(capture_file());
    presentmon.write(capture_header + capture_rows(100, 10));
    ASSERT_EQ(wait_for_frames(capturer, 100), 100u);

    std::filesystem::resize_file(capture_file(), 0);
    let_reader_pass();
    // PresentMon writes on at its offset: a hole, then rows without a header.
    presentmon.write(capture_rows(50, 20));
    // The row straight after the hole starts with its zero bytes and is lost.
    EXPECT_GE(wait_for_frames(capturer, 149), 149u) << "rows after the truncation were not read";
    let_reader_pass();
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_GE(stats->total_frames, 149u);
    EXPECT_LE(stats->total_frames, 150u);
    EXPECT_DOUBLE_EQ(stats->max_fps, 100.0);
    EXPECT_DOUBLE_EQ(stats->min_fps, 50.0);
}

TEST_F(PresentMonFaults, AReplacedCaptureFileIsReadFromItsStartOnce) {
    ASSERT_TRUE(capturer.start("g.exe").has_value());
    CaptureWriter old_presentmon(capture_file());
    old_presentmon.write(capture_header + capture_rows(100, 10));
    ASSERT_EQ(wait_for_frames(capturer, 100), 100u);

    CaptureWriter new_presentmon(dir.path() / "fps.csv.new");
    new_presentmon.write(capture_header + capture_rows(50, 20));
    std::filesystem::rename(dir.path() / "fps.csv.new", capture_file());
    old_presentmon.write(capture_rows(10, 5)); // into the file no longer named fps.csv
    ASSERT_EQ(wait_for_frames(capturer, 150), 150u);
    new_presentmon.write(capture_rows(25, 20));
    EXPECT_EQ(wait_for_frames(capturer, 175), 175u);
    let_reader_pass();

    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_EQ(stats->total_frames, 175u);
    EXPECT_DOUBLE_EQ(stats->avg_fps, 175'000.0 / (100 * 10 + 75 * 20));
    EXPECT_DOUBLE_EQ(stats->max_fps, 100.0);
    EXPECT_DOUBLE_EQ(stats->min_fps, 50.0);
}

TEST_F(PresentMonFaults, ADeletedCaptureFileKeepsItsFiguresAndANewOneIsRead) {
    ASSERT_TRUE(capturer.start("g.exe").has_value());
    CaptureWriter old_presentmon(capture_file());
    old_presentmon.write(capture_header + capture_rows(100, 10));
    ASSERT_EQ(wait_for_frames(capturer, 100), 100u);

    std::filesystem::remove(capture_file());
    old_presentmon.write(capture_rows(10, 5)); // into the unlinked file
    let_reader_pass();
    EXPECT_EQ(capturer.frames_so_far(), 100u);
    EXPECT_TRUE(capturer.is_running());

    CaptureWriter new_presentmon(capture_file());
    new_presentmon.write(capture_header + capture_rows(40, 20));
    EXPECT_EQ(wait_for_frames(capturer, 140), 140u);
    let_reader_pass();
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_EQ(stats->total_frames, 140u);
    EXPECT_DOUBLE_EQ(stats->max_fps, 100.0);
    EXPECT_DOUBLE_EQ(stats->min_fps, 50.0);
}

TEST_F(PresentMonFaults, StopAnswersWhileTheCaptureFileIsGone) {
    ASSERT_TRUE(capturer.start("g.exe").has_value());
    {
        CaptureWriter presentmon(capture_file());
        presentmon.write(capture_header + capture_rows(30, 10));
        ASSERT_EQ(wait_for_frames(capturer, 30), 30u);
    }
    std::filesystem::remove(capture_file());
    let_reader_pass();
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_EQ(stats->total_frames, 30u);
    EXPECT_DOUBLE_EQ(stats->avg_fps, 100.0);
}

// A capture file of 1 GiB with no line feed after its rows: the reader skips
// it in bounded passes, a stop request ends the pass under way, and the last
// read takes at most what a capture this long can hold, so the stop answers
// soon. The bound is generous (it catches a reader that must get through the
// whole file first).
TEST_F(PresentMonFaults, StopAnswersPromptlyWhateverTheCaptureFileHolds) {
    ASSERT_TRUE(capturer.start("g.exe").has_value());
    CaptureWriter presentmon(capture_file());
    presentmon.write(capture_header + capture_rows(10, 10));
    ASSERT_EQ(wait_for_frames(capturer, 10), 10u);
    std::filesystem::resize_file(capture_file(), std::uint64_t{1} << 30);
    let_reader_pass();

    const auto asked = std::chrono::steady_clock::now();
    const auto finished = capturer.finish();
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(finished.has_value()) << finished.error();
    EXPECT_EQ(finished->stats.total_frames, 10u);
    EXPECT_LT(took, 5s) << "stop waited for the reader to get through the file";
    // The last read stops at what a capture this long can hold, and says so.
    ASSERT_EQ(finished->warnings.size(), 1u);
    EXPECT_NE(finished->warnings[0].find("were not read, so frames are missing"), std::string::npos)
        << finished->warnings[0];
}

} // namespace
} // namespace lorvane::fps_monitor
