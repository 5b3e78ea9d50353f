#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(bad_text.has_value());
    EXPECT_FALSE(bad_text->ok);
    EXPECT_NE(bad_text->text.find("UTF-8"), std::string::npos);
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

} // namespace
} // namespace lorvane
