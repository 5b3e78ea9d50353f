// lorvane-cli's capture tool and the three capture commands: a copy of
// lorvane-cli with the PresentMon double installed beside it, run from a
// working directory of its own, PresentMon chosen over Linux's MangoHud.
#include "common/json.hpp"
#include "presentmon_double/double_support.hpp"
#include "presentmon_double/proc_inspect.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace lorvane {
namespace {

// Runs a copy of lorvane-cli as a child process against the PresentMon double and checks its exit
// code, its two output streams and what it leaves behind. SetUp gives each test a temporary
// directory with the double, the copied program and an empty working directory. Tests go through
// `run`, or call test::run_process themselves where timeout has to wrap the program to send it a
// signal. Environment variables choose the frame source and steer the double. TearDown fails a
// test that leaves a process of the installed double running.
class CliCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = test::install_presentmon_double(dir.path());
        std::filesystem::copy_file(test::bin_path("lorvane-cli"), cli());
        // Empty at the start, so that a test can show that a capture writes nothing here.
        std::filesystem::create_directories(work());
    }
    std::filesystem::path cli() const { return dir.path() / "lorvane-cli"; }
    std::filesystem::path work() const { return dir.path() / "work"; }
    void TearDown() override { EXPECT_TRUE(test::processes(program).empty()) << "PresentMon was left running"; }

    // Puts the copied program in front of `args` and adds the replay, the runtime directory and
    // the frame source to the test's own `env`. Both come by value, so the caller's lists stay as
    // they were and can still name the case in a message. LORVANE_LOG is unset because some tests
    // compare stderr whole.
    test::ProcessResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        args.insert(args.begin(), cli().string());
        env.emplace_back("LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string());
        env.emplace_back("XDG_RUNTIME_DIR", dir.path().string());
        env.emplace_back("LORVANE_FRAME_SOURCE", "presentmon");
        return test::run_process(args, {.env = env, .unset_env = {"LORVANE_LOG"}, .cwd = work()});
    }

    test::TempDir dir;
    // What install_presentmon_double returned; test::processes finds the double's running
    // processes by it.
    std::filesystem::path program;
};

// Rounding lets EXPECT_EQ compare with a literal: 76.75672 becomes 767567.2, then 767567, then
// 76.7567.
double four_places(const Json& value) {
    return std::round(value.get<double>() * 1e4) / 1e4;
}

// The result for the replayed recording, the same whether the capture ended by its time or by a
// signal. An ASSERT that fails in here returns from this function only, and the calling test goes
// on.
void expect_far_cry_figures(const std::string& out) {
    ASSERT_TRUE(out.ends_with("}\n")) << out;
    // The first line end must be the last character, which rules out a second line before or after
    // the JSON.
    ASSERT_EQ(out.find('\n'), out.size() - 1) << "one JSON line and nothing else: " << out;
    const Json stats = Json::parse(out);
    EXPECT_EQ(stats["process_name"], "FarCryNewDawn.exe");
    EXPECT_EQ(stats["total_frames"], 1171);
    EXPECT_EQ(four_places(stats["avg_fps"]), 76.7567);
    EXPECT_EQ(four_places(stats["fps_1_low"]), 59.4385);
    EXPECT_EQ(four_places(stats["fps_01_low"]), 12.7966);
    EXPECT_EQ(four_places(stats["min_fps"]), 12.4852);
    EXPECT_EQ(four_places(stats["max_fps"]), 127.3237);
}

TEST_F(CliCaptureTest, CapturesForTheGivenSeconds) {
    const auto r = run({"capture", "FarCryNewDawn.exe", "--seconds", "3"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    expect_far_cry_figures(r.out);
    // The duration follows the 3 s asked for and not the recording, so it is checked as a range
    // here and left out of expect_far_cry_figures.
    const double duration = Json::parse(r.out)["duration_secs"].get<double>();
    EXPECT_GT(duration, 2.9);
    EXPECT_LT(duration, 10.0);
    EXPECT_TRUE(std::filesystem::is_empty(work())) << "nothing is written to the working directory";
    // XDG_RUNTIME_DIR is `dir`, so the program's folder lies here. The folder itself must still
    // exist, as is_empty throws on a missing path; only its contents must be gone.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "lorvane")) << "the capture folder was left";
}

TEST_F(CliCaptureTest, ASignalEndsTheCapture) {
    for (const char* signal : {"INT", "TERM"}) {
        // No --seconds, so only the signal ends the capture. With --preserve-status timeout
        // returns the program's own exit code and not its 124, so 0 means that the program handled
        // the signal and finished by itself.
        const auto r = test::run_process(
            {"/usr/bin/timeout", "--preserve-status", "-s", signal, "2", cli().string(), "capture",
             "FarCryNewDawn.exe"},
            {.env = {{"LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string()},
                     {"XDG_RUNTIME_DIR", dir.path().string()},
                     {"LORVANE_FRAME_SOURCE", "presentmon"}},
             .unset_env = {"LORVANE_LOG"},
             .cwd = work()});
        EXPECT_EQ(r.exit_code, 0) << signal << ": " << r.err;
        expect_far_cry_figures(r.out);
    }
}

// A signal while the stop waits on a PresentMon that ignores its terminate ends
// the program within 2 s of the signal (bound 5 s): the stop is cut short and
// the frames read so far are the result.
TEST_F(CliCaptureTest, ASignalDuringAHangingStopEndsTheProgramQuickly) {
    const auto begun = std::chrono::steady_clock::now();
    // The stop begins after 1 s of capture; SIGTERM comes 1 s into it.
    const auto r =
        test::run_process({"/usr/bin/timeout", "--preserve-status", "-s", "TERM", "2", cli().string(), "capture",
                           "FarCryNewDawn.exe", "--seconds", "1"},
                          {.env = {{"LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string()},
                                   {"LORVANE_PM_DOUBLE_IGNORE_TERM", "1"},
                                   {"XDG_RUNTIME_DIR", dir.path().string()},
                                   {"LORVANE_FRAME_SOURCE", "presentmon"}},
                           .unset_env = {"LORVANE_LOG"},
                           .cwd = work()});
    const auto took = std::chrono::steady_clock::now() - begun;
    // Measured from the launch: 2 s until the signal, then the 5 s allowed after it.
    EXPECT_LT(took, std::chrono::seconds(2 + 5)) << "the signal did not cut the stop short";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Frames may be missing, so only the start of the result is compared and not its figures.
    EXPECT_TRUE(r.out.starts_with(R"({"process_name":"FarCryNewDawn.exe")")) << r.out << r.err;
    EXPECT_NE(r.err.find("warning: "), std::string::npos) << "frames may be missing, and it says so: " << r.err;
}

// No frames is no result: exit 1 with why, no figures.
TEST_F(CliCaptureTest, NoFramesFailsWithWhy) {
    // The replay is still the Far Cry recording, which has no rows under this name.
    const auto r = run({"capture", "Nothing.exe", "--seconds", "1"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("\nNo frames were captured: PresentMon saw no frames of Nothing.exe\n")) << r.err;
    // A run without frames must not claim to have stored a capture.
    EXPECT_EQ(r.err.find("saved in the history as capture"), std::string::npos) << r.err;
}

TEST_F(CliCaptureTest, Failures) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        // 2 for a command line that cannot be used, 1 for a run that failed.
        int exit_code;
        // Compared with the end of stderr, since other lines may come first. A tail that begins
        // with a line end also demands that the message starts a line of its own.
        std::string err_tail;
    } cases[] = {
        {{"capture"}, {}, 2, "usage: lorvane-cli capture PROCESS [--seconds N] [--json]\n"},
        {{"capture", "--seconds", "3"}, {}, 2, "usage: lorvane-cli capture PROCESS [--seconds N] [--json]\n"},
        {{"capture", "g.exe", "--seconds"}, {}, 2, "usage: lorvane-cli capture PROCESS [--seconds N] [--json]\n"},
        {{"capture", "g.exe", "--seconds", "0"}, {}, 2, "usage: lorvane-cli capture PROCESS [--seconds N] [--json]\n"},
        {{"capture", "g.exe", "--seconds", "3s"}, {}, 2, "usage: lorvane-cli capture PROCESS [--seconds N] [--json]\n"},
        {{"capture", "g.exe", "h.exe"}, {}, 2, "usage: lorvane-cli capture PROCESS [--seconds N] [--json]\n"},
        {{"capture", "g.exe", "--verbose"}, {}, 2, "usage: lorvane-cli capture PROCESS [--seconds N] [--json]\n"},
        {{"capture", "g.exe", "--seconds", "1"},
         {{"LORVANE_PM_DOUBLE_REJECT", "no_console_stats"}},
         1,
         "\nPresentMon exited right after starting (exit code 1)\n"},
        {{"start_fps_monitor", "{}"},
         {},
         1,
         "invalid args `processName` for command `start_fps_monitor`: command start_fps_monitor missing required key "
         "processName\n"},
        {{"stop_fps_monitor"}, {}, 1, "No FPS monitoring session is active\n"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args, c.env);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_TRUE(r.err.ends_with(c.err_tail)) << c.args.back() << ": " << r.err;
    }
    // The command's error alone, nothing else on stderr.
    EXPECT_EQ(run({"start_fps_monitor", "{}"}).err,
              "invalid args `processName` for command `start_fps_monitor`: command start_fps_monitor missing "
              "required key processName\n");
}

TEST_F(CliCaptureTest, WithoutPresentMonBesideTheProgram) {
    // Takes away the double that SetUp installed, so the only PresentMon.exe files left are the
    // ones planted below.
    std::filesystem::remove_all(dir.path() / "bin");
    // One planted in the working directory is never run.
    const std::string planted = "#!/bin/sh\ntouch \"$0.ran\"\n";
    // The two places a lookup relative to the working directory would try. If started, a planted
    // script creates a file named after itself: work/bin/PresentMon.exe would leave
    // work/bin/PresentMon.exe.ran.
    for (const auto* where : {"bin/PresentMon.exe", "PresentMon.exe"}) {
        const auto path = work() / where;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is made executable.
        std::ofstream(path) << planted;
        std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    }
    // The tool and the command must fail with the same text.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"capture", "g.exe"}, {"start_fps_monitor", R"({"processName":"g.exe"})"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "PresentMon.exe not found. Please place it in the bin/ folder.\n");
    }
    EXPECT_FALSE(std::filesystem::exists(work() / "bin" / "PresentMon.exe.ran"));
    EXPECT_FALSE(std::filesystem::exists(work() / "PresentMon.exe.ran"));
}

// The command answers and the program exits with the capture still on. That the double ends along
// with it is checked by TearDown.
TEST_F(CliCaptureTest, ACommandStartedCaptureEndsWithTheProgram) {
    const auto r = run({"start_fps_monitor", R"({"processName":"FarCryNewDawn.exe"})"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(run({"get_fps_status"}).out, "false\n"); // nothing survives between runs
}

// A name PresentMon would get cut short (NUL) or the answer could not carry
// (not UTF-8) is refused with a clear text before anything is launched.
TEST_F(CliCaptureTest, AnUnusableProcessNameLaunchesNothing) {
    // The double is told to log its arguments here, so a log without entries after both cases
    // means that it was not started.
    const auto argv_log = dir.path() / "argv.log";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"start_fps_monitor", R"({"processName":"game.exe\u0000 -other_option"})"},
         "Invalid process name: it contains a NUL character\n"},
        {{"capture", "g\xff.exe", "--seconds", "1"}, "Invalid process name: it is not valid UTF-8\n"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args, {{"LORVANE_PM_DOUBLE_ARGV_LOG", argv_log.string()}});
        EXPECT_EQ(r.exit_code, 1) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    EXPECT_TRUE(test::read_argv_log(argv_log).empty()) << "PresentMon was launched";
}

// SIGTERM and SIGHUP end the capture cleanly with its figures; SIGKILL leaves
// us no say, and PresentMon must still not outlive us.
TEST_F(CliCaptureTest, NoSignalLeavesPresentMonRunning) {
    for (const char* signal : {"TERM", "HUP", "KILL"}) {
        const auto r = test::run_process(
            {"/usr/bin/timeout", "--preserve-status", "-s", signal, "2", cli().string(), "capture",
             "FarCryNewDawn.exe"},
            {.env = {{"LORVANE_FRAME_SOURCE", "presentmon"},
                     {"LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string()},
                     {"LORVANE_PM_DOUBLE_RATE", "100"},
                     {"XDG_RUNTIME_DIR", dir.path().string()}},
             .unset_env = {"LORVANE_LOG"},
             .cwd = work()});
        // SIGKILL cannot be handled, so there is no clean exit and no result to look at.
        if (std::string_view(signal) == "KILL") {
            EXPECT_NE(r.exit_code, 0);
        } else {
            EXPECT_EQ(r.exit_code, 0) << signal << ": " << r.err;
            EXPECT_TRUE(r.out.starts_with(R"({"process_name":"FarCryNewDawn.exe")")) << signal << ": " << r.out;
        }
        bool gone = false;
        // Polls for about 3 s (300 times 10 ms), because after a SIGKILL no code of the program is
        // left to wait for the double's end.
        for (int i = 0; i < 300 && !gone; ++i) {
            gone = test::processes(program).empty();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Checked for each signal and not left to TearDown, so that the message names the signal
        // at fault.
        EXPECT_TRUE(gone) << "PresentMon outlived lorvane-cli after SIG" << signal;
    }
}

} // namespace
} // namespace lorvane
