/*
 * Checks the command table that make_dispatcher builds and the way a Dispatcher turns a call into
 * an answer. The first tests pin names, grants, lanes, argument decoding and outcome encoding,
 * partly on small tables filled by hand. In those, dispatch gives an empty result when no command
 * handles the name, and otherwise an Answer whose flag tells success from a refusal. The later
 * tests run captures over a fake frame source and a history kept in a temporary folder, and check
 * what happens across threads: a stop cut short, a table destroyed during a capture, and a list
 * asked for during a save.
 */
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
#include <thread>

namespace lorvane {
namespace {

// Each command of the program, whether a window needs a grant to call it and
// the lane that runs it: the nine answer any page of the program's own, and
// only starts and stops run on the capture lane.
TEST(CommandTable, EveryCommandWithWhatItNeeds) {
    // The rows stand in the order in which names() gives them, since the collected names are
    // compared with it as a whole; a new command needs its row at the matching place.
    const struct {
        std::string_view name;
        bool needs_grant;
        Lane lane;
    } expected[] = {
        {"get_cpu_info", false, Lane::commands},     {"get_gpu_info", false, Lane::commands},
        {"get_ram_info", false, Lane::commands},     {"detect_hardware", false, Lane::commands},
        {"get_known_games", false, Lane::commands},  {"scan_running_games", false, Lane::commands},
        {"start_fps_monitor", false, Lane::capture}, {"stop_fps_monitor", false, Lane::capture},
        {"get_fps_status", false, Lane::commands},   {"get_capture_progress", true, Lane::commands},
        {"list_captures", true, Lane::commands},     {"get_capture", true, Lane::commands},
        {"delete_capture", true, Lane::commands},    {"export_capture", true, Lane::commands},
        {"save_report", true, Lane::commands},       {"rename_capture", true, Lane::commands},
        {"set_capture_note", true, Lane::commands},  {"save_capture_file", true, Lane::commands},
        {"save_picture", true, Lane::commands},      {"import_capture", true, Lane::commands},
        {"list_sets", true, Lane::commands},         {"save_set", true, Lane::commands},
        {"get_set", true, Lane::commands},           {"set_pass_excluded", true, Lane::commands},
        {"set_outlier_pct", true, Lane::commands},   {"list_capture_targets", true, Lane::commands},
        {"get_auto_capture", true, Lane::commands},  {"set_auto_capture", true, Lane::commands},
    };
    const Dispatcher d = make_dispatcher();
    std::vector<std::string> names;
    for (const auto& c : expected) {
        names.emplace_back(c.name);
        const CommandEntry* entry = d.find(c.name);
        // Stops the test on a name that is not found, because the next two checks read through the
        // pointer.
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->needs_grant, c.needs_grant) << c.name;
        EXPECT_EQ(entry->lane, c.lane) << c.name;
    }
    // The lookups above cannot notice a command that has no row here. This comparison does, and it
    // also catches a changed order or a name listed twice.
    EXPECT_EQ(d.names(), names);
    // Names match byte for byte.
    for (const std::string_view name :
         {"Get_cpu_info", "GET_CPU_INFO", "get_cpu_info ", " get_cpu_info", "get_cpu_inf", "get_fps_statu",
          "scan_running_gamess", "get_fps_statusx", "abcdefghijklm", "", "List_captures"}) {
        EXPECT_EQ(d.find(name), nullptr) << name;
        // An unknown name gives no Answer at all, which keeps it apart from a known command that
        // failed with Answer{false, ...}.
        EXPECT_FALSE(d.dispatch(name, Json::object()).has_value()) << name;
    }
    // The length 13 takes in the zero byte after the 12 characters of the name. Without an
    // explicit length the view would end before that byte and name the real command.
    EXPECT_FALSE(d.dispatch(std::string_view("get_cpu_info\0", 13), Json::object()).has_value());
}

TEST(CommandTable, NotFoundText) {
    EXPECT_EQ(not_found_text("Get_cpu_info"), "Command Get_cpu_info not found");
}

TEST(CommandTable, DecodesProcessName) {
    const std::string prefix = "invalid args `processName` for command `start_fps_monitor`: ";
    const std::string missing = prefix + "command start_fps_monitor missing required key processName";
    // Arguments that are no object, such as null or an array, count as a missing key, and so does
    // a key in other letter case. A key that is present with the wrong kind of value is refused by
    // naming the kind found. An empty string is decoded like any other, and extra keys are
    // ignored.
    const struct {
        Json args;
        std::expected<std::string, std::string> decoded;
    } cases[] = {
        {Json::object(), std::unexpected(missing)},
        {nullptr, std::unexpected(missing)},
        {Json::array(), std::unexpected(missing)},
        {{{"processname", "a"}}, std::unexpected(missing)},
        {{{"processName", 5}}, std::unexpected(prefix + "invalid type: integer, expected a string")},
        {{{"processName", 1.5}}, std::unexpected(prefix + "invalid type: floating point number, expected a string")},
        {{{"processName", nullptr}}, std::unexpected(prefix + "invalid type: null, expected a string")},
        {{{"processName", true}}, std::unexpected(prefix + "invalid type: boolean, expected a string")},
        {{{"processName", Json::object()}}, std::unexpected(prefix + "invalid type: map, expected a string")},
        {{{"processName", Json::array()}}, std::unexpected(prefix + "invalid type: sequence, expected a string")},
        {{{"processName", ""}}, ""},
        {{{"processName", "My Game.exe"}, {"extra", 1}}, "My Game.exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_process_name(c.args), c.decoded) << c.args.dump();
    }
    // The real start refuses them before anything is started.
    bool started = false;
    fps_monitor::CaptureOptions options;
    // Records that a start got as far as asking for a source, then fails, so that no capture could
    // run even if the arguments were let through.
    options.start_source = [&started](const std::string&) -> std::expected<fps_monitor::StartStep, std::string> {
        started = true;
        return std::unexpected("not here");
    };
    const Dispatcher d = make_dispatcher(std::move(options));
    EXPECT_EQ(d.dispatch("start_fps_monitor", {{"processName", 5}}),
              (Answer{false, prefix + "invalid type: integer, expected a string"}));
    EXPECT_FALSE(started);
}

TEST(CommandTable, CommandsWithoutArgumentsIgnoreWhateverIsSent) {
    const Dispatcher d = make_dispatcher();
    const auto plain = d.dispatch("get_known_games", Json::object());
    // The reference answer must be a success; otherwise the comparisons below could pass on the
    // same failure each time.
    ASSERT_TRUE(plain.has_value() && plain->ok);
    for (const Json& args : {Json(nullptr), Json(5), Json{{"processName", 5}, {"x", {1, 2}}}}) {
        EXPECT_EQ(d.dispatch("get_known_games", args), plain);
    }
}

TEST(CommandTable, EncodesOutcomes) {
    Dispatcher d;
    // Fills the table with entries that differ only in name and handler, so the answers checked
    // below depend on the handler's outcome alone.
    const auto add = [&d](std::string name, CommandHandler handler) {
        d.add(std::move(name), {.handler = std::move(handler), .needs_grant = false, .lane = Lane::commands});
    };
    add("stop_fps_monitor",
        [](const Json&) -> CommandResult { return std::unexpected("No FPS monitoring session is active"); });
    add("get_fps_status", [](const Json&) -> CommandResult { return false; });
    add("get_ram_info", [](const Json&) -> CommandResult { return Json{{"total_gb", 16.0}}; });
    add("get_gpu_info", [](const Json&) -> CommandResult { return Json{{"name", "\xFF"}}; });
    add("get_cpu_info", [](const Json&) -> CommandResult { throw std::runtime_error("boom"); });
    // An entry that is added with an empty handler, for the last two checks.
    add("detect_hardware", {});

    EXPECT_EQ(d.dispatch("stop_fps_monitor", {}), (Answer{false, "No FPS monitoring session is active"}));
    // A result of false is still a success: the flag of the Answer follows from the handler
    // returning a value rather than an error, not from what the value is.
    EXPECT_EQ(d.dispatch("get_fps_status", {}), (Answer{true, "false"}));
    EXPECT_EQ(d.dispatch("get_ram_info", {}), (Answer{true, R"({"total_gb":16.0})"}));
    const auto bad_text = d.dispatch("get_gpu_info", {});
    // Bytes that are not UTF-8 are shown as replacement characters, never fail the answer.
    EXPECT_EQ(bad_text, (Answer{true, "{\"name\":\"\xEF\xBF\xBD\"}"}));
    // An exception does not leave dispatch. It becomes a failed answer with the exception's text
    // after "internal error: ".
    const auto thrown = d.dispatch("get_cpu_info", {});
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(*thrown, (Answer{false, "internal error: boom"}));
    // An entry without a handler is not handled.
    EXPECT_FALSE(d.dispatch("detect_hardware", {}).has_value());
    // The entry was added, yet find treats it like an unknown name, so a caller that gets an entry
    // from find does not meet this one.
    EXPECT_EQ(d.find("detect_hardware"), nullptr);
}

} // namespace
} // namespace lorvane

namespace lorvane {
namespace {

TEST(CommandTable, DecodesCaptureIds) {
    Dispatcher d;
    d.add("get_capture", {.handler = [](const Json& args) -> CommandResult {
              const auto id = decode_id(args, "get_capture");
              // The success branch is spelled out as CommandResult because a Json and a
              // std::unexpected have no common type for the conditional.
              return id ? CommandResult(Json{{"id", *id}}) : std::unexpected(id.error());
          }});

    const std::string prefix = "invalid args `id` for command `get_capture`: ";
    // Two rows guard the edges of the number types. 9007199254740993 is 2^53 + 1, which a double
    // would round to 9007199254740992, so the id must stay an integer all the way.
    // 18446744073709551615 is 2^64 - 1, which would turn into -1 as a signed 64-bit number; the
    // refusal must show it as it was sent.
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

// The names are the caller's own: they outlive the table they came from.
TEST(CommandTable, NamesOutliveTheTable) {
    // The table is a temporary that is destroyed at the end of this statement, before the names
    // are searched.
    const std::vector<std::string> names = make_dispatcher().names();
    EXPECT_NE(std::ranges::find(names, "get_capture_progress"), names.end());
    EXPECT_NE(std::ranges::find(names, "list_captures"), names.end());
}

// A source whose stop waits until it is cancelled (a child that never ends),
// at most a minute.
class HangingSource final : public fps_monitor::FrameSource {
public:
    std::string_view name() const override { return "Hanging"; }
    // Agrees with the three frame times that stop() returns.
    std::uint64_t frames_so_far() const override { return 3; }
    std::optional<double> recent_fps() const override { return std::nullopt; }
    std::expected<fps_monitor::SourceFrames, std::string> stop(std::stop_token cancel) override {
        std::mutex mutex;
        // The _any variant is needed because its waits accept a stop token;
        // std::condition_variable has none that do.
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        // Nothing notifies and the predicate stays false, so the wait ends only through a stop
        // request or after the minute. A token that is already cancelled ends it at once. The
        // frames are returned in either case.
        woken.wait_for(lock, cancel, std::chrono::minutes(1), [] { return false; });
        return fps_monitor::SourceFrames{.frame_times = {10.0F, 20.0F, 30.0F}, .warnings = {"the stop was cut short"}};
    }
};

// The window's quit path: cancel() cuts a stop under way short, and the
// capture is still saved with the frames read.
TEST(CommandTable, CancelCutsARunningStopShort) {
    const test::TempDir dir;
    // The test keeps its own share of the history so that it can read last_save() after the
    // dispatcher has used it. The path callback refers to dir, which is declared first and so is
    // destroyed last.
    auto history = std::make_shared<CaptureHistory>(CaptureHistory::Options{
        .database_path = [&dir]() -> std::expected<std::filesystem::path, std::string> {
            return dir.path() / "history.sqlite3";
        },
        .hardware = [] { return history::HardwareSummary{}; },
    });
    fps_monitor::CaptureOptions options;
    options.start_source = [](const std::string&) -> std::expected<fps_monitor::StartStep, std::string> {
        // The source is made only when the returned step runs, and only after replaced.end() has
        // been called.
        return [](const fps_monitor::Replaced& replaced) -> fps_monitor::SourceStart {
            replaced.end();
            return std::make_unique<HangingSource>();
        };
    };
    const Dispatcher d = make_dispatcher(std::move(options), history);
    ASSERT_EQ(d.dispatch("start_fps_monitor", {{"processName", "game.exe"}}), (Answer{true, "null"}));
    // The stop blocks its thread until it is cancelled, so it runs on another one and leaves this
    // thread free to call cancel().
    auto stopped = std::async(std::launch::async, [&d] { return d.dispatch("stop_fps_monitor", Json::object()); });
    // Still waiting after 300 ms shows that the stop does not return by itself; without this check
    // the test would also pass for a stop that never waited.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the stop did not wait";
    d.cancel();
    // Ten seconds is far below the minute after which HangingSource gives up waiting, so being
    // ready here means that cancel() ended the wait. If this fails, the future's destructor still
    // waits for the stop before d is destroyed.
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "cancel() did not reach the stop";
    const auto answer = stopped.get();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->text;
    const Json figures = Json::parse(answer->text);
    // The three frames are those of HangingSource, so what was read is kept although the stop was
    // cut short.
    EXPECT_EQ(figures["total_frames"], 3);
    ASSERT_TRUE(history->last_save().id.has_value()) << history->last_save().error.value_or("");
    // The stop's answer names the capture it saved, and its warnings.
    EXPECT_EQ(figures["saved_id"], *history->last_save().id);
    EXPECT_TRUE(figures["save_error"].is_null());
    EXPECT_EQ(figures["warnings"], Json::array({"the stop was cut short"}));
}

// Closing the window during a capture: the last owner lets go of the table on
// the window's thread, the running capture ends and is saved there with the
// machine summarised when the capture started, on the thread that started it,
// so the window's thread detects nothing.
TEST(CommandTable, ARunningCaptureIsSavedWhenTheTableGoes) {
    const test::TempDir dir;
    // Guards the list below, since the hardware callback may run on whichever thread asks for the
    // summary.
    std::mutex mutex;
    std::vector<std::thread::id> summarised_on;
    auto history = std::make_shared<CaptureHistory>(CaptureHistory::Options{
        .database_path = [&dir]() -> std::expected<std::filesystem::path, std::string> {
            return dir.path() / "history.sqlite3";
        },
        .hardware =
            [&] {
                const std::scoped_lock lock(mutex);
                summarised_on.push_back(std::this_thread::get_id());
                return history::HardwareSummary{"cpu", "gpu", "ram", "os"};
            },
    });
    fps_monitor::CaptureOptions options;
    options.start_source = [](const std::string&) -> std::expected<fps_monitor::StartStep, std::string> {
        return [](const fps_monitor::Replaced& replaced) -> fps_monitor::SourceStart {
            replaced.end();
            return std::make_unique<HangingSource>();
        };
    };
    // Held by pointer so that reset() can destroy the table at a chosen moment, while history
    // lives on for the checks.
    auto table = std::make_unique<Dispatcher>(make_dispatcher(std::move(options), history));
    // The cancellation comes before the start and must last: the start is still accepted, and
    // without it reset() could sit out the minute in HangingSource.
    table->cancel(); // the stop at the end reads what it has at once
    std::thread::id lane;
    // Takes the part of the capture lane. The join makes sure that the capture has started, and
    // that lane is written, before this thread goes on.
    std::thread([&] {
        lane = std::this_thread::get_id();
        EXPECT_EQ(table->dispatch("start_fps_monitor", {{"processName", "game.exe"}}), (Answer{true, "null"}));
    }).join();
    // The capture is ended and saved inside this call, so last_save() can be read directly after
    // it without waiting.
    table.reset();
    const auto saved = history->last_save();
    ASSERT_TRUE(saved.id.has_value()) << saved.error.value_or("");
    // Exactly one summary, made on the starting thread. A second one made on this thread during
    // reset() would add an entry and fail the comparison.
    EXPECT_EQ(summarised_on, std::vector<std::thread::id>{lane});
    const auto capture = history->get(*saved.id);
    ASSERT_TRUE(capture.has_value()) << capture.error();
    EXPECT_EQ((*capture)["hardware"]["gpu"], "gpu");
}

// A save under way (here: still summarising the machine, as a capture the
// window did not start does) holds up no list or read of the history.
TEST(CommandTable, HistoryReadsDoNotWaitForASave) {
    const test::TempDir dir;
    // The two promises hold the save at a known point: summarising tells the test that the save
    // has reached the hardware summary, and release lets it go on.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::promise<void> summarising;
    auto history = std::make_shared<CaptureHistory>(CaptureHistory::Options{
        .database_path = [&dir]() -> std::expected<std::filesystem::path, std::string> {
            return dir.path() / "history.sqlite3";
        },
        .hardware =
            [&] {
                // A promise can be set only once and a second set_value throws, so this callback
                // must run a single time in the test.
                summarising.set_value();
                // The limit lets a broken run end by itself instead of hanging.
                released.wait_for(std::chrono::seconds(30));
                return history::HardwareSummary{};
            },
    });
    const Dispatcher d = make_dispatcher({}, history);
    ASSERT_EQ(d.dispatch("list_captures", Json::object()), (Answer{true, "[]"})); // the file's first, checking open
    fps_monitor::FinishedCapture finished;
    finished.stats.process_name = "game.exe";
    finished.frame_times = {16.0F};
    auto saving = std::async(std::launch::async, [&] { history->record(finished); });
    // Without this wait the list could be answered before the save had begun, and the test would
    // prove nothing.
    summarising.get_future().wait();
    auto listed = std::async(std::launch::async, [&] { return d.dispatch("list_captures", Json::object()); });
    // The limit is shorter than the 30 seconds for which the summary can hold the save, so a list
    // that waits for the save is seen as not ready.
    const bool answered = listed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Released before the assertion: a failed ASSERT returns from the test, and the futures'
    // destructors would then wait for a save that is still held.
    release.set_value();
    ASSERT_TRUE(answered) << "the list waited for the save";
    // Still empty, because the list was answered before the save was let go.
    EXPECT_EQ(listed.get(), (Answer{true, "[]"}));
    // Waits for the save to finish, so that last_save() below reports this capture, the first in a
    // new database.
    saving.get();
    EXPECT_EQ(history->last_save().id, 1);
}

} // namespace
} // namespace lorvane
