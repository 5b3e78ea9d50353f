// lorvane-cli's contract: answers on stdout with exit 0, errors on stderr with
// exit 1, unusable arguments exit 2.
#include "common/json.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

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

TEST(Cli, HelpListsEveryCommand) {
    const auto r = cli({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* name : {"get_cpu_info", "get_gpu_info", "get_ram_info", "get_fps_status", "detect_hardware",
                             "get_known_games", "stop_fps_monitor", "start_fps_monitor", "scan_running_games"}) {
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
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
