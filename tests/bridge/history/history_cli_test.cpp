// The capture history end to end through lorvane-cli (a copy with the
// PresentMon double beside it) and through the command table: every finished
// capture is saved, and history, show, export and delete (and their commands)
// answer with the figures, the frames, the file written or a clear error.
#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "common/json.hpp"
#include "presentmon_double/double_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace lorvane {
namespace {

class HistoryCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::install_presentmon_double(dir.path());
        std::filesystem::copy_file(test::bin_path("lorvane-cli"), dir.path() / "lorvane-cli");
        std::filesystem::create_directories(dir.path() / "home");
    }

    test::ProcessResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), (dir.path() / "lorvane-cli").string());
        return test::run_process(
            args, {.env = {{"LORVANE_FRAME_SOURCE", "presentmon"},
                           {"LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string()},
                           {"XDG_RUNTIME_DIR", dir.path().string()},
                           {"XDG_DATA_HOME", (dir.path() / "data").string()},
                           {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                           {"HOME", (dir.path() / "home").string()}},
                   .unset_env = {"LORVANE_LOG"},
                   .cwd = dir.path()});
    }

    test::TempDir dir;
};

std::size_t lines_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        ++count;
    }
    return count;
}

TEST_F(HistoryCliTest, ACaptureIsSavedAndCanBeShownExportedAndDeleted) {
    EXPECT_EQ(cli({"history"}).out, "[]\n");
    const auto captured = cli({"capture", "FarCryNewDawn.exe", "--seconds", "2"});
    ASSERT_EQ(captured.exit_code, 0) << captured.err;
    EXPECT_NE(captured.err.find("saved in the history as capture 1\n"), std::string::npos) << captured.err;

    const auto listed = cli({"history"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const Json list = Json::parse(listed.out);
    ASSERT_EQ(list.size(), 1U);
    const Json cpu = Json::parse(cli({"get_cpu_info"}).out);
    EXPECT_EQ(list[0]["id"], 1);
    EXPECT_EQ(list[0]["process_name"], "FarCryNewDawn.exe");
    EXPECT_EQ(list[0]["source"], "PresentMon");
    EXPECT_EQ(list[0]["total_frames"], 1171);
    EXPECT_EQ(list[0]["hardware"]["cpu"], cpu["name"]);
    EXPECT_FALSE(list[0]["hardware"]["os"].get<std::string>().empty());
    EXPECT_EQ(Json::parse(cli({"list_captures"}).out), list);

    const Json shown = Json::parse(cli({"show", "1"}).out);
    EXPECT_EQ(shown["frame_times"].size(), 1171U);
    EXPECT_TRUE(shown["chart"].is_null()); // short captures are charted from their frames
    EXPECT_EQ(Json::parse(cli({"get_capture", R"({"id":1})"}).out), shown);

    const auto downloads = dir.path() / "home" / "Downloads";
    for (const char* name : {"lorvane-FarCryNewDawn.exe-", "lorvane-FarCryNewDawn.exe-"}) {
        const auto exported = cli({"export", "1"});
        ASSERT_EQ(exported.exit_code, 0) << exported.err;
        const std::filesystem::path path(exported.out.substr(0, exported.out.size() - 1));
        EXPECT_EQ(path.parent_path(), downloads);
        EXPECT_TRUE(path.filename().string().starts_with(name)) << path;
        EXPECT_EQ(lines_of(path), 1172U);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 2); // the second got a free name
    const auto file = dir.path() / "chosen.csv";
    EXPECT_EQ(cli({"export", "1", file.string()}).out, file.string() + "\n");
    const auto again = cli({"export", "1", file.string()});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "Cannot export to " + file.string() + ": a file of that name exists\n");

    EXPECT_EQ(cli({"delete", "1"}).out, "null\n");
    for (const auto& args : std::vector<std::vector<std::string>>{{"show", "1"}, {"delete", "1"}, {"export", "1"}}) {
        const auto gone = cli(args);
        EXPECT_EQ(gone.exit_code, 1) << args[0];
        EXPECT_EQ(gone.err, "No capture with id 1\n") << args[0];
    }
    EXPECT_EQ(cli({"history"}).out, "[]\n");
}

TEST_F(HistoryCliTest, BadIdsAreUsageOrArgumentErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"show"}, {"show", "x"}, {"show", "0"}, {"delete", "-1"}, {"export"}, {"show", "1", "2"}}) {
        const auto r = cli(args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
    }
    const auto r = cli({"delete_capture", R"({"id":"7"})"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "invalid args `id` for command `delete_capture`: invalid type: string, expected an integer\n");
}

TEST_F(HistoryCliTest, StopFpsMonitorSavesAndProgressTellsWhich) {
    const auto history = std::make_shared<CaptureHistory>(CaptureHistory::Options{
        .database_path = [this] { return std::expected<std::filesystem::path, std::string>(dir.path() / "h.sqlite3"); },
        .hardware = {}});
    ::setenv("LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string().c_str(), 1);
    const Dispatcher dispatcher = make_dispatcher(test::double_options(dir.path()), history);
    ASSERT_TRUE(dispatcher.dispatch("start_fps_monitor", {{"processName", "FarCryNewDawn.exe"}})->ok);
    Json progress;
    for (int i = 0; i < 100; ++i) {
        progress = Json::parse(dispatcher.dispatch("get_capture_progress", Json::object())->text);
        if (progress["frames"].get<int>() > 1000) { // the double holds back its last rows until it ends
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(progress["running"], true);
    EXPECT_EQ(progress["process_name"], "FarCryNewDawn.exe");
    EXPECT_GT(progress["frames"].get<int>(), 1000);
    EXPECT_GT(progress["elapsed_secs"].get<double>(), 0.0);
    EXPECT_TRUE(progress["last_saved_id"].is_null());
    const auto stopped = dispatcher.dispatch("stop_fps_monitor", Json::object());
    ASSERT_TRUE(stopped->ok) << stopped->text;
    progress = Json::parse(dispatcher.dispatch("get_capture_progress", Json::object())->text);
    EXPECT_EQ(progress["running"], false);
    EXPECT_EQ(progress["last_saved_id"], 1);
    const Json saved = Json::parse(dispatcher.dispatch("get_capture", {{"id", 1}})->text);
    const Json stats = Json::parse(stopped->text);
    EXPECT_EQ(stats["total_frames"], 1171);
    for (const char* key : {"avg_fps", "fps_1_low", "fps_01_low", "max_fps", "min_fps", "total_frames"}) {
        EXPECT_EQ(saved[key], stats[key]) << key;
    }
    // A new start forgets the last save until its own capture ends.
    ASSERT_TRUE(dispatcher.dispatch("start_fps_monitor", {{"processName", "FarCryNewDawn.exe"}})->ok);
    progress = Json::parse(dispatcher.dispatch("get_capture_progress", Json::object())->text);
    EXPECT_TRUE(progress["last_saved_id"].is_null());
    ::unsetenv("LORVANE_PM_DOUBLE_REPLAY");
}

} // namespace
} // namespace lorvane
