// lorvane-cli's contract: answers on stdout with exit 0, errors on stderr with
// exit 1, unusable arguments exit 2.
#include "common/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lorvane {
namespace {

test::ProcessResult cli(std::vector<std::string> args, test::RunOptions options = {}) {
    args.insert(args.begin(), test::bin_path("lorvane-cli").string());
    if (options.unset_env.empty()) {
        options.unset_env = {"LORVANE_LOG"};
    }
    return test::run_process(args, options);
}

TEST(Cli, AnswersOnStdout) {
    const auto r = cli({"get_known_games"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const Json list = Json::parse(r.out);
    ASSERT_EQ(list.size(), 34u);
    EXPECT_EQ(list[0].dump(), R"(["Apex Legends","r5apex.exe"])");
    EXPECT_TRUE(r.out.ends_with("]\n"));
}

TEST(Cli, ErrorsGoToStderrWithExit1) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"Get_cpu_info"}, "Command Get_cpu_info not found\n"},
        {{"get_cpu_info "}, "Command get_cpu_info  not found\n"},
    };
    for (const auto& c : cases) {
        const auto r = cli(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Cli, UnusableArgumentsExit2WithUsage) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"get_known_games", "{not json"}, {"get_known_games", "{}", "extra"}}) {
        const auto r = cli(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: lorvane-cli"), std::string::npos);
    }
}

constexpr const char* every_command[] = {
    "get_cpu_info",    "get_gpu_info",     "get_ram_info",      "get_fps_status",     "detect_hardware",
    "get_known_games", "stop_fps_monitor", "start_fps_monitor", "scan_running_games", "list_captures",
    "get_capture",     "delete_capture",   "export_capture",    "save_report",        "get_capture_progress",
};

// The commands beyond the nine once came from a dispatcher destroyed before they
// were printed (freed memory; ASan stops the program there).
TEST(Cli, HelpListsEveryCommand) {
    for (const char* help : {"--help", "-h", "help"}) {
        const auto r = cli({help});
        EXPECT_EQ(r.exit_code, 0) << help << ": " << r.err;
        EXPECT_EQ(r.err, "") << help;
        for (const char* name : every_command) {
            EXPECT_NE(r.out.find(std::string("\n  ") + name + "\n"), std::string::npos) << help << ": " << name;
        }
        // The tools that print a table for a person say how a script gets JSON.
        for (const char* tool : {"capture PROCESS [--seconds N] [--json]", "analyze FILE [--process NAME] [--json]",
                                 "history [--json]", "show ID [--json]"}) {
            EXPECT_NE(r.out.find(tool), std::string::npos) << help << ": " << tool;
        }
    }
}

// Every tool's unusable arguments: exit 2, the usage on stderr, nothing on
// stdout. Run by the sanitizer builds too, so each path is a memory check.
TEST(Cli, EveryUsageErrorOfEveryTool) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"get_known_games", "{not json"},
        {"get_known_games", "{}", "extra"},
        {"watch", "--interval"},
        {"watch", "--interval", "0"},
        {"watch", "often"},
        {"capture"},
        {"capture", "g.exe", "--seconds", "-1"},
        {"analyze"},
        {"analyze", "a.csv", "--process"},
        {"history", "extra"},
        {"show"},
        {"show", "0"},
        {"export", "x"},
        {"export", "1", "a.csv", "b.csv"},
        {"delete", "-1"},
        {"launch"},
        {"launch", "--bogus", "--", "true"},
        {"launch-option", "--bogus"},
    };
    for (const auto& args : cases) {
        const std::string shown = args.empty() ? "(none)" : args.front() + (args.size() > 1 ? " " + args[1] : "");
        const auto r = cli(args);
        EXPECT_EQ(r.exit_code, 2) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << shown;
        const bool usage_shown = r.err.find("usage: lorvane-cli") != std::string::npos ||
                                 r.err.find("needs a capture id (a whole number from 1)") != std::string::npos;
        EXPECT_TRUE(usage_shown) << shown << ": " << r.err;
    }
    // The general usage lists every command too.
    const auto r = cli({});
    for (const char* name : every_command) {
        EXPECT_NE(r.err.find(std::string("\n  ") + name + "\n"), std::string::npos) << name;
    }
}

// Each tool given input it cannot use: exit 1 with one line saying why, in which
// what came from outside (a name, a file's text) cannot reach the terminal raw:
// control characters and bytes that are not UTF-8 are shown escaped.
TEST(Cli, EveryToolRefusesBadInputWithAPrintableText) {
    test::TempDir dir;
    const auto two_apps = dir.write("apps.csv", "Application,MsBetweenPresents\n\x1b[2Jevil.exe,10\nb.exe,11\n");
    const auto control_name = dir.write("con\x1b[2Jtrol.csv", "");
    const struct {
        std::vector<std::string> args;
        std::string err_tail;
    } cases[] = {
        {{"\x1b[2J"}, "Command \\e[2J not found\n"},
        {{"analyze", (dir.path() / "missing\xff.csv").string()},
         "missing\\xff.csv: it cannot be opened (missing, not a regular file, or not readable)\n"},
        {{"analyze", control_name.string()}, "con\\e[2Jtrol.csv: it is empty\n"},
        {{"analyze", two_apps.string()},
         "it holds frames of several processes (\\e[2Jevil.exe, b.exe); choose one with --process NAME\n"},
        {{"show", "999999999"}, ""},
        {{"export", "999999999"}, ""},
        {{"delete", "999999999"}, ""},
    };
    for (const auto& c : cases) {
        const auto r = cli(c.args, {.env = {{"XDG_DATA_HOME", (dir.path() / "data").string()}}});
        EXPECT_EQ(r.exit_code, 1) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_TRUE(r.err.ends_with(c.err_tail)) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << c.args.back() << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args.back() << ": " << r.err;
    }
}

// analyze: a file named with bytes that are not UTF-8 is read, its name shown
// with replacement characters; frame times outside (0, 60000] ms are bad rows;
// a log whose clock runs backwards has no negative duration; rows without an
// Application name are the one process "(unnamed)".
TEST(Cli, AnalyzeTakesOnlyUsableFrames) {
    test::TempDir dir;
    const std::string mangohud_head =
        "os,cpu,gpu,ram,kernel,driver,cpuscheduler\nLinux,,,1,6,,\nfps,frametime,elapsed\n";
    const auto odd_name =
        dir.write("g\xff_2026-01-02_10-11-12.csv", mangohud_head + "100,10,1000000000\n100,10,1010000000\n");
    const auto backwards =
        dir.write("back.csv", mangohud_head + "100,10,5000000000\n100,10,1000000000\n100,10,10000000\n");
    const auto extreme = dir.write("extreme.csv", "MsBetweenPresents\n3e38\n1e-45\n60001\n0\n20\n20\n");
    const auto unnamed = dir.write("unnamed.csv", "Application,MsBetweenPresents\n,20\n,20\n");
    const struct {
        std::filesystem::path file;
        std::string name;
        std::uint64_t frames;
        double avg_fps;
    } cases[] = {
        {odd_name, "g\xEF\xBF\xBD", 2, 100.0},
        {backwards, "back", 3, 100.0},
        {extreme, "", 2, 50.0},
        {unnamed, "(unnamed)", 2, 50.0},
    };
    for (const auto& c : cases) {
        const auto r = cli({"analyze", c.file.string()});
        ASSERT_EQ(r.exit_code, 0) << c.file << ": " << r.err;
        const Json stats = Json::parse(r.out);
        EXPECT_EQ(stats["process_name"], c.name) << c.file;
        EXPECT_EQ(stats["total_frames"], c.frames) << c.file;
        EXPECT_NEAR(stats["avg_fps"].get<double>(), c.avg_fps, 1e-6) << c.file;
        EXPECT_GE(stats["duration_secs"].get<double>(), 0.0) << c.file;
        EXPECT_LE(stats["max_fps"].get<double>(), 1e6) << c.file;
    }
}

TEST(Cli, DebugLogShowsEachCommandAndItsOutcome) {
    const auto quiet = cli({"get_known_games"});
    EXPECT_EQ(quiet.err, "");
    const auto loud =
        cli({"get_known_games"}, {.env = {{"LORVANE_LOG", "lorvane_desktop=debug"}, {"LORVANE_LOG_STYLE", "never"}}});
    EXPECT_NE(loud.err.find("debug lorvane_desktop: command get_known_games answered a value"), std::string::npos)
        << loud.err;
    EXPECT_EQ(loud.err.find("\x1b["), std::string::npos) << "no colour codes with LORVANE_LOG_STYLE=never";
}

} // namespace
} // namespace lorvane
