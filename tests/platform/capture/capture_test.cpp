// Whole captures: Capturer launching the PresentMon double for real.
#include "capture/capturer.hpp"

#include "capture/capture_tail.hpp"

#include "presentmon_double/double_support.hpp"
#include "presentmon_double/proc_inspect.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;

// What the double reads from the environment, set for one test.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_threads = test::baseline_thread_count();
        program = test::install_presentmon_double(dir.path());
        set("LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string());
        set("LORVANE_PM_DOUBLE_RATE", "4000");
        set("LORVANE_PM_DOUBLE_ARGV_LOG", (dir.path() / "argv.log").string());
    }
    void TearDown() override {
        for (const auto& name : m_set) {
            unsetenv(name.c_str());
        }
        EXPECT_EQ(test::settled_thread_count(m_threads), m_threads) << "a reader thread outlived its session";
        EXPECT_TRUE(test::processes().empty()) << "a child process outlived its session";
    }
    void set(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        m_set.push_back(name);
    }
    CaptureOptions options() const { return test::double_options(dir.path()); }
    std::size_t threads_before_start() const { return m_threads; }
    // Waits until the rows PresentMon has written out (all but its last buffer) were read.
    static void wait_for_frames(const Capturer& capturer, std::uint64_t at_least) {
        for (int i = 0; i < 1000 && capturer.frames_so_far().value_or(0) < at_least; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(capturer.frames_so_far().value_or(0), at_least);
    }

    // Millions of rows written faster than the reader's passes (one early pass
    // at most: the rest is left to the stop). Answers the capture file's size once written.
    std::uint64_t write_large_fast_output(Capturer& capturer, std::size_t rows, std::size_t repeat) {
        std::string replay = "Application,MsBetweenPresents\n";
        for (std::size_t i = 0; i < rows; ++i) {
            replay += "g.exe,16.666\n";
        }
        dir.write("replay.csv", replay);
        set("LORVANE_PM_DOUBLE_REPLAY", (dir.path() / "replay.csv").string());
        set("LORVANE_PM_DOUBLE_RATE", "1e12");
        set("LORVANE_PM_DOUBLE_REPEAT", std::to_string(repeat));
        EXPECT_TRUE(capturer.start("g.exe").has_value());
        const std::uint64_t size = std::string("Application,MsBetweenPresents\r\n").size() +
                                   rows * repeat * std::string("g.exe,16.666\r\n").size();
        std::error_code error;
        for (int i = 0;
             i < 6000 && std::filesystem::file_size(test::running_capture_file(dir.path()), error) + 4096 < size; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return size;
    }

    lorvane::test::TempDir dir;
    std::filesystem::path program;

private:
    std::size_t m_threads = 0;
    std::vector<std::string> m_set;
};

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
    Capturer capturer(options());
    ASSERT_EQ(capturer.start("FarCryNewDawn.exe"), (std::expected<void, std::string>{}));
    EXPECT_EQ(test::thread_count(), threads_before_start() + 2); // the one reader and the capturer's watcher
    wait_for_frames(capturer, 1100);
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    expect_far_cry_figures(*stats); // the rows still in PresentMon's buffer included
    EXPECT_GT(stats->duration_secs, 0.5);
    EXPECT_TRUE(test::processes(program).empty());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "bin")) {
        EXPECT_NE(entry.path().extension(), ".pid") << "it was not ended cleanly";
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "captures")) << "the capture folder was left";

    const auto runs = test::read_argv_log(dir.path() / "argv.log");
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_GE(runs[0].size(), 2u);
    EXPECT_EQ(runs[1], (std::vector<std::string>{"-session_name", runs[0][1], "-terminate_existing_session"}));
    EXPECT_EQ(capturer.stop(), std::unexpected(std::string(no_session_text)));
    EXPECT_FALSE(capturer.is_running());
}

TEST_F(CaptureTest, TheUsersFilesInTheWorkingDirectoryAreNeitherReadNorTouched) {
    // Rows due at 1 s and 2 s: the reader's first pass comes before PresentMon creates its file.
    dir.write("replay.csv", "Application,MsBetweenPresents\ng.exe,20\ng.exe,25\n");
    set("LORVANE_PM_DOUBLE_REPLAY", (dir.path() / "replay.csv").string());
    set("LORVANE_PM_DOUBLE_RATE", "1");
    std::string stale = "Application,MsBetweenPresents\r\n";
    for (int i = 0; i < 500; ++i) {
        stale += "g.exe,5\r\n";
    }
    dir.write("fps.csv", stale);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Capturer capturer(options());
    ASSERT_TRUE(capturer.start("g.exe").has_value());
    std::this_thread::sleep_for(2500ms);
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->total_frames, 2u);
    EXPECT_DOUBLE_EQ(stats->max_fps, 50.0);
    EXPECT_EQ(read_file(dir.path() / "fps.csv"), stale);
    std::filesystem::current_path(cwd);
}

TEST_F(CaptureTest, APresentMonThatRejectsAnOptionFailsTheStart) {
    set("LORVANE_PM_DOUBLE_REJECT", "no_console_stats");
    Capturer capturer(options());
    EXPECT_EQ(capturer.start("g.exe"),
              std::unexpected(std::string("PresentMon exited right after starting (exit code 1)")));
    EXPECT_FALSE(capturer.is_running());
    EXPECT_EQ(test::read_argv_log(dir.path() / "argv.log").size(), 1u); // nothing launched to end it
}

TEST_F(CaptureTest, TwoStartsInARowCountEveryRowOnce) {
    Capturer capturer(options());
    ASSERT_TRUE(capturer.start("FarCryNewDawn.exe").has_value());
    wait_for_frames(capturer, 600);
    ASSERT_TRUE(capturer.start("FarCryNewDawn.exe").has_value());
    EXPECT_EQ(test::processes(program).size(), 1u);
    wait_for_frames(capturer, 1100);
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value());
    expect_far_cry_figures(*stats);
}

TEST_F(CaptureTest, AHungPresentMonIsEnded) {
    set("LORVANE_PM_DOUBLE_IGNORE_TERM", "1");
    Capturer capturer(test::double_options(dir.path(), {.stop_grace = 300ms}));
    ASSERT_TRUE(capturer.start("FarCryNewDawn.exe").has_value());
    wait_for_frames(capturer, 1100);
    const auto finished = capturer.finish();
    ASSERT_TRUE(finished.has_value());
    // Its unflushed buffer is lost with it; what it had written counts, and the loss is said.
    EXPECT_GE(finished->stats.total_frames, 1100u);
    EXPECT_LT(finished->stats.total_frames, 1171u);
    ASSERT_EQ(finished->warnings.size(), 1u);
    EXPECT_TRUE(finished->warnings[0].starts_with("PresentMon did not end within 300 ms")) << finished->warnings[0];
    EXPECT_TRUE(test::processes(program).empty());
}

// A PresentMon that goes on for 3 s after it was asked to end: a grace above
// that gets every frame; one below it kills PresentMon and says frames are missing.
TEST_F(CaptureTest, ASlowPresentMonGivesAllFramesOrTheWarning) {
    set("LORVANE_PM_DOUBLE_TERM_DELAY_MS", "3000");
    for (const auto grace : {20000ms, 500ms}) {
        Capturer capturer(test::double_options(dir.path(), {.stop_grace = grace}));
        ASSERT_TRUE(capturer.start("FarCryNewDawn.exe").has_value());
        wait_for_frames(capturer, 1100);
        const auto finished = capturer.finish();
        ASSERT_TRUE(finished.has_value());
        if (grace > 3000ms) {
            expect_far_cry_figures(finished->stats);
            EXPECT_TRUE(finished->warnings.empty()) << finished->warnings.front();
        } else {
            EXPECT_LT(finished->stats.total_frames, 1171u);
            ASSERT_EQ(finished->warnings.size(), 1u);
            EXPECT_TRUE(finished->warnings[0].starts_with("PresentMon did not end within 500 ms"));
        }
    }
}

// A cancel (a signal, the program closing) cuts the grace short: the frames
// read so far come back at once, with the reason some are missing.
TEST_F(CaptureTest, ACancelledStopAnswersAtOnceWithAWarning) {
    set("LORVANE_PM_DOUBLE_IGNORE_TERM", "1");
    Capturer capturer(test::double_options(dir.path(), {.stop_grace = 60s}));
    ASSERT_TRUE(capturer.start("FarCryNewDawn.exe").has_value());
    wait_for_frames(capturer, 1100);
    std::jthread canceller([&capturer] {
        std::this_thread::sleep_for(300ms);
        capturer.cancel();
    });
    const auto asked = std::chrono::steady_clock::now();
    const auto finished = capturer.finish();
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(finished.has_value());
    EXPECT_LT(took, 5s) << "the stop waited out its grace";
    EXPECT_GE(finished->stats.total_frames, 1100u);
    ASSERT_FALSE(finished->warnings.empty());
    EXPECT_TRUE(finished->warnings[0].starts_with("The stop was interrupted")) << finished->warnings[0];
    EXPECT_TRUE(test::processes(program).empty());
}

// The last pass reads on, in bounded passes, to the end the file had when PresentMon ended.
TEST_F(CaptureTest, ALargeFastOutputIsReadToItsEnd) {
    constexpr std::size_t rows = 1000;
    constexpr std::size_t repeat = 3000;
    Capturer capturer(test::double_options(dir.path(), {.poll_interval = 600s}));
    ASSERT_GE(write_large_fast_output(capturer, rows, repeat), max_pass_bytes * 2);
    const auto finished = capturer.finish();
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->stats.total_frames, rows * repeat);
    EXPECT_TRUE(finished->warnings.empty()) << finished->warnings.front();
    const std::string figures = "large output: " + std::to_string(rows * repeat) + " rows written, " +
                                std::to_string(finished->stats.total_frames) + " counted\n";
    std::fputs(figures.c_str(), stdout);
}

// A stop cancelled before it began: neither the grace nor the unread rows are
// waited for; what was read comes back, with the reason frames are missing.
TEST_F(CaptureTest, ACancelledStopLeavesTheUnreadRowsAndSaysSo) {
    Capturer capturer(test::double_options(dir.path(), {.poll_interval = 600s, .stop_grace = 60s}));
    write_large_fast_output(capturer, 1000, 3000);
    capturer.cancel();
    const auto asked = std::chrono::steady_clock::now();
    const auto finished = capturer.finish();
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(finished.has_value());
    EXPECT_LT(took, 5s);
    EXPECT_LT(finished->stats.total_frames, 3'000'000u);
    EXPECT_TRUE(std::ranges::any_of(finished->warnings, [](const std::string& w) {
        return w.starts_with("The stop was interrupted before the capture file was read to its end");
    }));
}

// The new PresentMon exits at once (it rejects an option): the start fails and
// the running capture goes on beside it, every one of its frames kept.
TEST_F(CaptureTest, AReplacingStartThatFailsLeavesTheRunningCaptureRunning) {
    Capturer capturer(options());
    ASSERT_TRUE(capturer.start("FarCryNewDawn.exe").has_value());
    wait_for_frames(capturer, 300);
    set("LORVANE_PM_DOUBLE_REJECT", "no_console_stats");
    EXPECT_EQ(capturer.start("Other.exe"),
              std::unexpected(std::string("PresentMon exited right after starting (exit code 1)")));
    EXPECT_TRUE(capturer.is_running());
    EXPECT_EQ(test::processes(program).size(), 1u);
    wait_for_frames(capturer, 1100);
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    expect_far_cry_figures(*stats);
}

#ifndef _WIN32
// Two busy loops beside the capture: with the other work on this machine, a load of about 10.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        std::fflush(nullptr);
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned spin = 0;
                while (true) {
                    spin = spin + 1;
                }
            }
            m_pids.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (const pid_t pid : m_pids) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> m_pids;
};

// Six replays of a 7,000-frame capture under load: each has every frame, or
// says frames are missing; none is a silent zero.
TEST_F(CaptureTest, ReplaysUnderLoadHaveEveryFrameOrSaySo) {
    constexpr std::uint64_t frames = 7000;
    std::string replay = "Application,MsBetweenPresents\n";
    for (std::uint64_t i = 0; i < frames; ++i) {
        replay += "g.exe," + std::to_string(10 + i % 7) + "\n";
    }
    dir.write("replay.csv", replay);
    set("LORVANE_PM_DOUBLE_REPLAY", (dir.path() / "replay.csv").string());
    set("LORVANE_PM_DOUBLE_RATE", "14000");
    const BusyLoops load(2);
    std::string results;
    for (int run = 0; run < 6; ++run) {
        Capturer capturer(test::double_options(dir.path(), {.poll_interval = 50ms}));
        ASSERT_TRUE(capturer.start("g.exe").has_value());
        // The rows still in PresentMon's 4 KiB buffer come only at its stop.
        wait_for_frames(capturer, frames - 400);
        const auto finished = capturer.finish();
        ASSERT_TRUE(finished.has_value()) << finished.error();
        results += std::to_string(finished->stats.total_frames) + (finished->warnings.empty() ? " " : "(warned) ");
        EXPECT_GT(finished->stats.total_frames, 0u);
        EXPECT_TRUE(finished->stats.total_frames == frames || !finished->warnings.empty())
            << "run " << run << " lost frames silently: " << finished->stats.total_frames;
    }
    std::printf("frames per run: %s\n", results.c_str());
}

// The trust check: the program and its folder belong to this user or root and
// are writable by nobody else; a link is judged by where it leads too.
TEST_F(CaptureTest, APresentMonOthersCouldChangeIsNotRun) {
    const auto bin = dir.path() / "bin";
    const auto elsewhere = dir.path() / "elsewhere";
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"file of another user", [&] { ASSERT_EQ(chown(program.c_str(), 65534, 65534), 0); }},
        {"folder of another user", [&] { ASSERT_EQ(chown(bin.c_str(), 65534, 65534), 0); }},
        {"group-writable folder", [&] { std::filesystem::permissions(bin, std::filesystem::perms(0775)); }},
        {"group-writable file", [&] { std::filesystem::permissions(program, std::filesystem::perms(0775)); }},
        {"link into a world-writable folder",
         [&] {
             std::filesystem::create_directories(elsewhere);
             std::filesystem::permissions(elsewhere, std::filesystem::perms(0777));
             std::filesystem::rename(program, elsewhere / "pm");
             std::filesystem::create_symlink(elsewhere / "pm", program);
         }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(bin);
        std::filesystem::remove_all(elsewhere);
        program = test::install_presentmon_double(dir.path());
        std::filesystem::permissions(bin, std::filesystem::perms(0755));
        std::filesystem::permissions(program, std::filesystem::perms(0755));
        {
            Capturer trusted(options());
            ASSERT_TRUE(trusted.start("g.exe").has_value()) << c.what;
        }
        c.make();
        Capturer capturer(options());
        EXPECT_EQ(capturer.start("g.exe"), std::unexpected(std::string(presentmon_not_found_text))) << c.what;
    }
}

// The capture's owner killed outright: nothing it started lives on, and the
// next start removes the folder it left.
TEST_F(CaptureTest, AKilledOwnerLeavesNoProcessAndItsFolderGoesAtTheNextStart) {
    std::array<int, 2> report{};
    ASSERT_EQ(pipe(report.data()), 0);
    std::fflush(nullptr);
    const pid_t owner = fork();
    if (owner == 0) {
        Capturer capturer(options());
        const char answer = capturer.start("FarCryNewDawn.exe").has_value() ? 'y' : 'n';
        (void)!write(report[1], &answer, 1);
        pause();
        _exit(0);
    }
    close(report[1]);
    char answer = 0;
    ASSERT_EQ(read(report[0], &answer, 1), 1);
    close(report[0]);
    ASSERT_EQ(answer, 'y');
    ASSERT_EQ(test::processes(program).size(), 1u);
    const auto left = test::running_capture_file(dir.path()).parent_path();
    ASSERT_FALSE(left.empty());
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    for (int i = 0; i < 500 && !test::processes(program).empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(test::processes(program).empty()) << "PresentMon outlived its killed owner";
    EXPECT_TRUE(std::filesystem::exists(left));
    // Beside it, what is not ours to remove: a link to a folder, and another user's folder.
    const auto captures = dir.path() / "captures";
    const auto kept = dir.write("kept/data", "x").parent_path();
    std::filesystem::create_directory_symlink(kept, captures / "capture-link01");
    std::filesystem::create_directory(captures / "capture-other1");
    std::filesystem::copy_file(left / "owner", captures / "capture-other1" / "owner");
    ASSERT_EQ(chown((captures / "capture-other1").c_str(), 65534, 65534), 0);

    Capturer capturer(options());
    ASSERT_TRUE(capturer.start("FarCryNewDawn.exe").has_value());
    EXPECT_FALSE(std::filesystem::exists(left)) << "the killed capture's folder was kept";
    EXPECT_TRUE(std::filesystem::is_symlink(captures / "capture-link01"));
    EXPECT_TRUE(std::filesystem::exists(kept / "data"));
    EXPECT_TRUE(std::filesystem::exists(captures / "capture-other1" / "owner"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(captures), std::filesystem::directory_iterator()), 3);
}
#endif

TEST_F(CaptureTest, WhereNoPresentMonCanRun) {
    std::filesystem::remove_all(dir.path() / "bin");
    Capturer capturer(options());
    EXPECT_EQ(capturer.start("g.exe"), std::unexpected(std::string(presentmon_not_found_text)));
    std::filesystem::create_directories(dir.path() / "bin" / "PresentMon.exe");
    EXPECT_EQ(capturer.start("g.exe"),
              std::unexpected(std::string(presentmon_not_found_text))); // a folder is no program
    std::filesystem::remove_all(dir.path() / "bin");
    dir.write("bin/PresentMon.exe", "not a program");
    EXPECT_EQ(capturer.start("g.exe"),
              std::unexpected(std::string("Failed to start PresentMon: Permission denied (os error 13)")));
    EXPECT_FALSE(capturer.is_running());
}

TEST_F(CaptureTest, AProcessNameReachesPresentMonAsOneArgument) {
    const std::string name = "My \"Game\" 'X'; $(touch pwned) `touch pwned2` & | > out\nline 2.exe";
    {
        Capturer capturer(options());
        ASSERT_TRUE(capturer.start(name).has_value());
    }
    const auto runs = test::read_argv_log(dir.path() / "argv.log");
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_GE(runs[0].size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"-session_name", runs[0][1], "-stop_existing_session", "-process_name",
                                                 name, "-output_file", "fps.csv", "-no_console_stats"}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned2"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

} // namespace
} // namespace lorvane::fps_monitor
