#include "commands/dispatcher.hpp"

#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "history/history.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace lorvane {
namespace {

// A dispatcher whose every body answers its own name and the argument it got.
Dispatcher echo_dispatcher() {
    Dispatcher d;
    for (std::size_t i = 0; i < command_count; ++i) {
        const auto command = static_cast<Command>(i);
        d.set(command, [command](const CommandArgs& args) -> CommandResult {
            return Json{{"command", command_name(command)}, {"process_name", args.process_name}};
        });
    }
    return d;
}

TEST(Dispatcher, MatchesTheNineNamesByteForByte) {
    const Dispatcher d = echo_dispatcher();
    for (std::size_t i = 0; i < command_count; ++i) {
        const auto name = command_name(static_cast<Command>(i));
        const auto answer = d.dispatch(name, {{"processName", "x"}});
        ASSERT_TRUE(answer.has_value()) << name;
        EXPECT_TRUE(answer->ok);
        EXPECT_EQ(Json::parse(answer->text)["command"], name);
    }
    for (const std::string_view name :
         {"Get_cpu_info", "GET_CPU_INFO", "get_cpu_info ", " get_cpu_info", "get_cpu_inf", "get_fps_statu",
          "scan_running_gamess", "get_fps_statusx", "abcdefghijklm", ""}) {
        EXPECT_FALSE(d.dispatch(name, Json::object()).has_value()) << name;
    }
    EXPECT_FALSE(d.dispatch(std::string_view("get_cpu_info\0", 13), Json::object()).has_value());
}

TEST(Dispatcher, NotFoundText) {
    EXPECT_EQ(not_found_text("Get_cpu_info"), "Command Get_cpu_info not found");
}

TEST(Dispatcher, DecodesProcessName) {
    const std::string prefix = "invalid args `processName` for command `start_fps_monitor`: ";
    const std::string missing = prefix + "command start_fps_monitor missing required key processName";
    const struct {
        Json args;
        bool ok;
        std::string text; // error text, or the decoded name
    } cases[] = {
        {Json::object(), false, missing},
        {nullptr, false, missing},
        {Json::array(), false, missing},
        {{{"processname", "a"}}, false, missing},
        {{{"processName", 5}}, false, prefix + "invalid type: integer, expected a string"},
        {{{"processName", 1.5}}, false, prefix + "invalid type: floating point number, expected a string"},
        {{{"processName", nullptr}}, false, prefix + "invalid type: null, expected a string"},
        {{{"processName", true}}, false, prefix + "invalid type: boolean, expected a string"},
        {{{"processName", Json::object()}}, false, prefix + "invalid type: map, expected a string"},
        {{{"processName", Json::array()}}, false, prefix + "invalid type: sequence, expected a string"},
        {{{"processName", ""}}, true, ""},
        {{{"processName", "My Game.exe"}, {"extra", 1}}, true, "My Game.exe"},
    };
    const Dispatcher d = echo_dispatcher();
    for (const auto& c : cases) {
        const auto answer = d.dispatch("start_fps_monitor", c.args);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->ok, c.ok) << c.args.dump();
        EXPECT_EQ(answer->ok ? Json::parse(answer->text)["process_name"].get<std::string>() : answer->text, c.text);
    }
}

TEST(Dispatcher, CommandsWithoutArgumentsIgnoreWhateverIsSent) {
    const Dispatcher d = echo_dispatcher();
    const auto plain = d.dispatch("get_cpu_info", Json::object());
    for (const Json& args : {Json(nullptr), Json(5), Json{{"processName", 5}, {"x", {1, 2}}}}) {
        EXPECT_EQ(d.dispatch("get_cpu_info", args), plain);
    }
}

TEST(Dispatcher, EncodesOutcomes) {
    Dispatcher d;
    d.set(Command::stop_fps_monitor,
          [](const CommandArgs&) -> CommandResult { return std::unexpected("No FPS monitoring session is active"); });
    d.set(Command::get_fps_status, [](const CommandArgs&) -> CommandResult { return false; });
    d.set(Command::get_ram_info, [](const CommandArgs&) -> CommandResult { return Json{{"total_gb", 16.0}}; });
    d.set(Command::get_gpu_info, [](const CommandArgs&) -> CommandResult { return Json{{"name", "\xFF"}}; });
    d.set(Command::get_cpu_info, [](const CommandArgs&) -> CommandResult { throw std::runtime_error("boom"); });

    EXPECT_EQ(d.dispatch("stop_fps_monitor", {}), (Answer{false, "No FPS monitoring session is active"}));
    EXPECT_EQ(d.dispatch("get_fps_status", {}), (Answer{true, "false"}));
    EXPECT_EQ(d.dispatch("get_ram_info", {}), (Answer{true, R"({"total_gb":16.0})"}));
    const auto bad_text = d.dispatch("get_gpu_info", {});
    // Bytes that are not UTF-8 are shown as replacement characters, never fail the answer.
    EXPECT_EQ(bad_text, (Answer{true, "{\"name\":\"\xEF\xBF\xBD\"}"}));
    const auto thrown = d.dispatch("get_cpu_info", {});
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(*thrown, (Answer{false, "internal error: boom"}));
    // A name of ours without a body is not handled.
    EXPECT_FALSE(d.dispatch("detect_hardware", {}).has_value());
}

} // namespace
} // namespace lorvane

namespace lorvane {
namespace {

TEST(Dispatcher, CommandsBeyondTheNineReadTheirOwnArguments) {
    Dispatcher d;
    d.add("get_capture", [](const Json& args) -> CommandResult {
        const auto id = decode_id(args, "get_capture");
        return id ? CommandResult(Json{{"id", *id}}) : std::unexpected(id.error());
    });
    d.add("boom", [](const Json&) -> CommandResult { throw std::runtime_error("bad"); });
    EXPECT_EQ(d.extra_names(), (std::vector<std::string>{"boom", "get_capture"}));
    EXPECT_TRUE(d.has_extra("get_capture"));
    EXPECT_FALSE(d.has_extra("Get_capture"));
    EXPECT_FALSE(d.dispatch("Get_capture", {{"id", 1}}).has_value());
    EXPECT_FALSE(d.dispatch("list_captures", Json::object()).has_value()); // not added
    EXPECT_EQ(d.dispatch("boom", Json::object()), (Answer{false, "internal error: bad"}));

    const std::string prefix = "invalid args `id` for command `get_capture`: ";
    const struct {
        Json args;
        Answer answer;
    } cases[] = {
        {{{"id", 7}}, {true, R"({"id":7})"}},
        {{{"id", 9007199254740993LL}, {"x", 1}}, {true, R"({"id":9007199254740993})"}},
        {Json::object(), {false, prefix + "command get_capture missing required key id"}},
        {nullptr, {false, prefix + "command get_capture missing required key id"}},
        {{{"id", "7"}}, {false, prefix + "invalid type: string, expected an integer"}},
        {{{"id", 7.5}}, {false, prefix + "invalid type: floating point number, expected an integer"}},
        {{{"id", 0}}, {false, prefix + "invalid value: 0, expected a positive capture id"}},
        {{{"id", -3}}, {false, prefix + "invalid value: -3, expected a positive capture id"}},
        {{{"id", 18446744073709551615ULL}},
         {false, prefix + "invalid value: 18446744073709551615, expected a positive capture id"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d.dispatch("get_capture", c.args), c.answer) << c.args.dump();
    }
}

// The names are the caller's own: they outlive the dispatcher they came from.
TEST(Dispatcher, ExtraNamesOutliveTheDispatcher) {
    const std::vector<std::string> names = make_dispatcher().extra_names();
    EXPECT_NE(std::ranges::find(names, "get_capture_progress"), names.end());
    EXPECT_NE(std::ranges::find(names, "list_captures"), names.end());
}

// A source whose stop waits until it is cancelled (a child that never ends),
// at most a minute.
class HangingSource final : public fps_monitor::FrameSource {
public:
    std::string_view name() const override { return "Hanging"; }
    std::uint64_t frames_so_far() const override { return 3; }
    std::optional<double> recent_fps() const override { return std::nullopt; }
    std::expected<fps_monitor::SourceFrames, std::string> stop(std::stop_token cancel) override {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait_for(lock, cancel, std::chrono::minutes(1), [] { return false; });
        return fps_monitor::SourceFrames{.frame_times = {10.0F, 20.0F, 30.0F}, .warnings = {"the stop was cut short"}};
    }
};

// The window's quit path: cancel() cuts a stop under way short, and the
// capture is still saved with the frames read.
TEST(Dispatcher, CancelCutsARunningStopShort) {
    const test::TempDir dir;
    auto history = std::make_shared<CaptureHistory>(CaptureHistory::Options{
        .database_path = [&dir]() -> std::expected<std::filesystem::path, std::string> {
            return dir.path() / "history.sqlite3";
        },
        .hardware = [] { return history::HardwareSummary{}; },
    });
    fps_monitor::FpsMonitorOptions options;
    options.start_source = [](const std::string&) -> std::expected<fps_monitor::StartStep, std::string> {
        return [](const fps_monitor::Replaced& replaced) -> fps_monitor::SourceStart {
            replaced.end();
            return std::make_unique<HangingSource>();
        };
    };
    const Dispatcher d = make_dispatcher(std::move(options), history);
    ASSERT_EQ(d.dispatch("start_fps_monitor", {{"processName", "game.exe"}}), (Answer{true, "null"}));
    auto stopped = std::async(std::launch::async, [&d] { return d.dispatch("stop_fps_monitor", Json::object()); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the stop did not wait";
    d.cancel();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "cancel() did not reach the stop";
    const auto answer = stopped.get();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->text;
    EXPECT_EQ(Json::parse(answer->text)["total_frames"], 3);
    EXPECT_TRUE(history->last_save().id.has_value()) << history->last_save().error.value_or("");
}

} // namespace
} // namespace lorvane
