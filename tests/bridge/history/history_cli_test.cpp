// The capture history end to end through lorvane-cli (a copy with the
// PresentMon double beside it) and through the command table: every finished
// capture is saved, and history, show, export and delete (and their commands)
// answer with the figures, the frames, the file written or a clear error.
#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "common/json.hpp"
#include "history/change_watch.hpp"
#include "history/history.hpp"
#include "history/pass_sets.hpp"
#include "history/sqlite.hpp"
#include "presentmon_double/double_support.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <fmt/chrono.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lorvane {
namespace {

// Each test gets a new fixture object and so its own folder, with its own program copy, data and
// home. Capture ids therefore start at 1 in each test, and the user's own history is not touched.
class HistoryCliTest : public ::testing::Test {
protected:
    // The double has to stand beside the program, so lorvane-cli is copied next to it. The home
    // folder is created here but the data folder is not: the first command of a test meets a
    // machine without any history.
    void SetUp() override {
        test::install_presentmon_double(dir.path());
        std::filesystem::copy_file(test::bin_path("lorvane-cli"), dir.path() / "lorvane-cli");
        std::filesystem::create_directories(dir.path() / "home");
    }

    // Everything the tool reads or writes is steered into the test's folder, and the frames come
    // from a recorded file, so figures such as 1171 frames are the same on each run. In a POSIX
    // rule the offset is what must be added to local time to get UTC, which is why "-8" means
    // ahead of UTC.
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"LORVANE_FRAME_SOURCE", "presentmon"},
                {"LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string()},
                {"XDG_RUNTIME_DIR", dir.path().string()},
                {"XDG_DATA_HOME", (dir.path() / "data").string()},
                {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                {"HOME", (dir.path() / "home").string()},
                // Local time eight hours ahead of UTC (a POSIX rule, no zone files needed).
                {"TZ", "LRV-8"}};
    }

    // Standard output is captured here and is not a terminal, so history, show, analyze and
    // capture answer with JSON without being asked. Tests of the tables use on_terminal instead.
    test::ProcessResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), (dir.path() / "lorvane-cli").string());
        return test::run_process(args, {.env = env(), .unset_env = {"LORVANE_LOG"}, .cwd = dir.path()});
    }

    // lorvane-cli ARGS with its standard output on a pseudo-terminal, as a
    // person at a terminal runs it; standard error goes to /dev/null (progress
    // is not the answer). The terminal's "\r\n" is read back as "\n".
    test::ProcessResult on_terminal(std::vector<std::string> args) {
        args.insert(args.begin(), (dir.path() / "lorvane-cli").string());
        // The child's whole environment is built by hand because execve takes it as given: the
        // inherited variables except LORVANE_LOG and those the test sets, then the test's own.
        std::vector<std::string> vars;
        const auto ours = env();
        for (char** var = environ; *var != nullptr; ++var) {
            const std::string_view entry(*var);
            // The first of two same names wins, so the test's own values go in alone.
            const bool replaced =
                std::ranges::any_of(ours, [&](const auto& set) { return entry.starts_with(set.first + "="); });
            if (!entry.starts_with("LORVANE_LOG=") && !replaced) {
                vars.emplace_back(entry);
            }
        }
        for (const auto& [name, value] : ours) {
            vars.push_back(name + "=" + value);
        }
        // These hold pointers into the strings of args and vars, so neither vector may be changed
        // from here until the child has called execve. Both arrays must end with a null pointer.
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        for (auto& var : vars) {
            envp.push_back(var.data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // Made before the fork, like the arrays above, so that the child makes system calls alone
        // and allocates no memory.
        const std::string cwd = dir.path().string();
        int terminal = -1;
        // forkpty makes the new terminal the child's standard input, output and error. The parent
        // gets the other end in `terminal`; the child then moves its standard error away.
        const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            // Exit code 126 tells of a failed preparation and 127 of a program that could not be
            // started, as a shell reports them. _exit leaves out the parent's exit handlers and
            // buffered output, which the child has inherited.
            if (null < 0 || ::dup2(null, 2) < 0 || ::chdir(cwd.c_str()) != 0) {
                ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        test::ProcessResult result;
        if (pid < 0) {
            ADD_FAILURE() << "no pseudo-terminal here";
            return result;
        }
        // A program that hangs is given a minute in all, then it is killed below.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::array<char, 4096> buffer{};
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{.fd = terminal, .events = POLLIN, .revents = 0};
            // Waiting in steps of 200 ms brings the loop back to the deadline check even if the
            // program prints nothing. An interrupted poll is handled the same way.
            if (::poll(&ready, 1, 200) <= 0) {
                continue;
            }
            // The output has to be read while the program runs: a full terminal buffer would block
            // its writes, and it would never end.
            const ssize_t n = ::read(terminal, buffer.data(), buffer.size());
            if (n <= 0) {
                break; // EIO: the program has ended and closed the terminal
            }
            result.out.append(buffer.data(), static_cast<std::size_t>(n));
        }
        // The child is reaped before the terminal is closed, because closing this end first would
        // send it a SIGHUP and could change its exit status. After a timeout the kill comes first,
        // or waitpid could wait for ever.
        int status = 0;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
        }
        ::waitpid(pid, &status, 0);
        ::close(terminal);
        // A child ended by a signal, the SIGKILL above included, counts as -1, which no normal
        // exit code equals.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // This removes every carriage return, including one the program itself might print, not
        // just those before a line break.
        std::erase(result.out, '\r');
        return result;
    }

    test::TempDir dir;
};

// A last line without a line break counts too. A file that cannot be opened gives 0, which fails
// the comparisons in the callers.
std::size_t lines_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        ++count;
    }
    return count;
}

// One history is taken through its whole life, and each step relies on the one before: the list
// needs the capture, the exports need it undeleted, and later ids depend on how many captures were
// made before.
TEST_F(HistoryCliTest, ACaptureIsSavedAndCanBeShownExportedAndDeleted) {
    // A machine without a history file answers an empty list and not an error.
    EXPECT_EQ(cli({"history"}).out, "[]\n");
    const auto captured = cli({"capture", "FarCryNewDawn.exe", "--seconds", "2"});
    ASSERT_EQ(captured.exit_code, 0) << captured.err;
    // The message about saving goes to standard error, which keeps standard output free for the
    // capture's own answer.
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
    // list_captures and history are two names for the same answer, as are get_capture and show
    // below.
    EXPECT_EQ(Json::parse(cli({"list_captures"}).out), list);

    const Json shown = Json::parse(cli({"show", "1"}).out);
    // A short capture's chart is every frame; the frames themselves are the export's.
    EXPECT_EQ(shown["chart"]["t"].size(), 1171U);
    EXPECT_EQ(shown["chart"]["ms"].size(), 1171U);
    EXPECT_FALSE(shown.contains("frame_times"));
    EXPECT_EQ(Json::parse(cli({"get_capture", R"({"id":1})"}).out), shown);

    const auto downloads = dir.path() / "home" / "Downloads";
    // The same name stands here twice on purpose: the second export of one capture begins with the
    // same text but must not replace the first. The count of files after the loop proves that both
    // are there.
    for (const char* name : {"lorvane-FarCryNewDawn.exe-", "lorvane-FarCryNewDawn.exe-"}) {
        const auto exported = cli({"export", "1"});
        ASSERT_EQ(exported.exit_code, 0) << exported.err;
        // The answer is the path and a line break; the break is cut off before the text is used as
        // a path.
        const std::filesystem::path path(exported.out.substr(0, exported.out.size() - 1));
        EXPECT_EQ(path.parent_path(), downloads);
        EXPECT_TRUE(path.filename().string().starts_with(name)) << path;
        // One line of headings and 1171 frames make 1172 lines.
        EXPECT_EQ(lines_of(path), 1172U);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 2); // the second got a free name
    const auto file = dir.path() / "chosen.csv";
    EXPECT_EQ(cli({"export", "1", file.string()}).out, file.string() + "\n");
    // A file name given by the user is taken literally: if it is in use the export is refused,
    // whereas the default name in the download folder is varied until it is free.
    const auto again = cli({"export", "1", file.string()});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "Cannot export to " + file.string() + ": a file of that name exists\n");

    // Delete names what it deleted, at its local start time (UTC+8 here, see cli()),
    // with a stored name's line break made harmless.
    {
        // The row is edited directly to plant a name with a line break. The block closes the
        // connection before the tool, another process, opens the same file.
        auto db = history::sql::Connection::open(dir.path() / "data/lorvane/history.sqlite3", false);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("UPDATE captures SET game_name = 'Far' || char(10) || 'Cry'"));
    }
    // Minutes are rounded down, as a clock shows them: a start at 10:15:59 is printed as 10:15.
    // The stored time is UTC, so eight hours are added before it is formatted.
    const auto started = std::chrono::floor<std::chrono::minutes>(std::chrono::sys_time<std::chrono::milliseconds>(
        std::chrono::milliseconds(list[0]["started_at_ms"].get<std::int64_t>())));
    const auto deleted = cli({"delete", "1"});
    EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_EQ(deleted.out,
              fmt::format("deleted capture 1 (Far?Cry, {:%Y-%m-%d %H:%M})\n", started + std::chrono::hours(8)));
    EXPECT_EQ(deleted.err, "");
    // After the delete, show, delete and export must all give the same answer for the id, with
    // exit code 1 because the arguments themselves are well formed.
    for (const auto& args : std::vector<std::vector<std::string>>{{"show", "1"}, {"delete", "1"}, {"export", "1"}}) {
        const auto gone = cli(args);
        EXPECT_EQ(gone.exit_code, 1) << args[0];
        EXPECT_EQ(gone.err, "No capture with id 1\n") << args[0];
    }
    // A start time no calendar takes (the file is outside input) leaves just the name.
    ASSERT_EQ(cli({"capture", "FarCryNewDawn.exe", "--seconds", "1"}).exit_code, 0);
    {
        auto db = history::sql::Connection::open(dir.path() / "data/lorvane/history.sqlite3", false);
        ASSERT_TRUE(db);
        // The largest 64-bit number, taken as milliseconds, lies far beyond any year the date
        // format can print.
        ASSERT_TRUE(db->exec("UPDATE captures SET game_name = 'Far Cry', started_at_ms = 9223372036854775807"));
    }
    // The new capture is number 2 although the table was empty when it was saved: the id of a
    // deleted capture is not given out again.
    EXPECT_EQ(cli({"delete", "2"}).out, "deleted capture 2 (Far Cry)\n");
    // The page's command keeps its answer.
    ASSERT_EQ(cli({"capture", "FarCryNewDawn.exe", "--seconds", "1"}).exit_code, 0);
    // The command answers a JSON null where the delete subcommand prints a sentence, so a caller
    // that parses the answer is not given plain text.
    EXPECT_EQ(cli({"delete_capture", R"({"id":3})"}).out, "null\n");
    EXPECT_EQ(cli({"history"}).out, "[]\n");
}

// Counts history-changed events from the watcher's thread.
class ChangeCounter final : public EventSink {
public:
    // Called on the watcher's thread, hence the lock. A correct event adds 1 and anything else
    // 1000, so one wrong event or payload makes the count miss the small numbers the test expects:
    // one good and one bad event give 1001.
    bool emit(std::string_view event, const Json& payload) noexcept override {
        const std::scoped_lock lock(m_mutex);
        m_events += event == history::history_changed_event && payload.is_null() ? 1 : 1000;
        m_changed.notify_all();
        return true;
    }
    // Waits (5 s at most) for the count to pass `seen`; the count then.
    int wait_past(int seen) {
        // The condition is checked before the wait begins, so a change that came earlier is not
        // lost. On a timeout the unchanged count is returned, and the caller has to compare:
        // wait_past(1) gives 1 when nothing came.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_events > seen; });
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_events = 0;
};

// An open window hears of a capture that lorvane-cli saves, renames or
// deletes in another process (the goal is 2 s; the bound here is generous).
TEST_F(HistoryCliTest, TheHistoryWatcherHearsOfAnotherProcessSavingRenamingAndDeleting) {
    // Declared before the watcher so that it is destroyed after it: the jthread's destructor asks
    // the thread to stop and joins it while the counter it reports to still exists.
    ChangeCounter events;
    // The watcher starts before the history file or its folder exists and has to notice their
    // creation. The path is copied into the lambda, since the thread keeps using it.
    std::jthread watcher([&events, path = dir.path() / "data/lorvane/history.sqlite3"](const std::stop_token& stop) {
        history::run_history_watcher(events, stop, path);
    });
    ASSERT_EQ(cli({"capture", "FarCryNewDawn.exe", "--seconds", "1"}).exit_code, 0);
    // Exactly one event is expected for a save; a second one seen here would fail the next
    // assertion.
    int seen = events.wait_past(0);
    ASSERT_EQ(seen, 1) << "no history-changed within 5 s of the save";

    const auto renamed = cli({"rename_capture", R"({"id":1,"name":"  第二次 1080p "})"});
    ASSERT_EQ(renamed.exit_code, 0) << renamed.err;
    // Spaces around the name are cut off and the one inside is kept. The answer is the name as
    // stored, in JSON quotes.
    EXPECT_EQ(renamed.out, "\"第二次 1080p\"\n");
    seen = events.wait_past(seen);
    ASSERT_EQ(seen, 2) << "no history-changed within 5 s of the rename";
    const Json listed = Json::parse(cli({"list_captures"}).out);
    EXPECT_EQ(listed[0]["label"], "第二次 1080p");
    EXPECT_EQ(Json::parse(cli({"get_capture", R"({"id":1})"}).out)["label"], "第二次 1080p");
    // Refused names change nothing and are not a change.
    for (const char* args : {R"({"id":1,"name":7})", R"({"id":1})", R"({"id":2,"name":"x"})"}) {
        // In turn: a name that is a number, no name at all, and an id that does not exist.
        EXPECT_EQ(cli({"rename_capture", args}).exit_code, 1) << args;
    }
    // 101 characters are one more than allowed; the message gives both the limit and the length
    // found.
    const auto too_long = cli({"rename_capture", R"({"id":1,"name":")" + std::string(101, 'a') + R"("})"});
    EXPECT_EQ(too_long.err, "A capture's name is at most 100 characters (101 given)\n");
    // A null name is valid and removes the label, unlike a request without the name, which was
    // refused above.
    EXPECT_EQ(cli({"rename_capture", R"({"id":1,"name":null})"}).out, "null\n");
    // The count after this rename becomes the new starting point, so that its event is not taken
    // for that of the delete below.
    seen = events.wait_past(seen);
    EXPECT_EQ(Json::parse(cli({"list_captures"}).out)[0]["label"], nullptr);

    EXPECT_EQ(cli({"delete", "1"}).exit_code, 0);
    // The count has to rise, but by how much is left open here.
    EXPECT_GT(events.wait_past(seen), seen) << "no history-changed within 5 s of the delete";
}

TEST_F(HistoryCliTest, BadIdsAreUsageOrArgumentErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"show"}, {"show", "x"}, {"show", "0"}, {"delete", "-1"}, {"export"}, {"show", "1", "2"}}) {
        const auto r = cli(args);
        // Exit code 2 means the command line could not be understood, and 1 that a request was
        // understood and refused. An id of 0 or below and a superfluous argument belong to the
        // first kind.
        EXPECT_EQ(r.exit_code, 2) << args[0];
    }
    // A command with JSON arguments reports a bad value with exit code 1. The text "7" is not
    // converted to a number.
    const auto r = cli({"delete_capture", R"({"id":"7"})"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "invalid args `id` for command `delete_capture`: invalid type: string, expected an integer\n");
    // Ids start at 1, as JSON text gives them too (a number without a sign).
    for (const char* id : {"0", "-1", "9223372036854775808"}) {
        const auto refused = cli({"get_capture", std::string(R"({"id":)") + id + "}"});
        EXPECT_EQ(refused.exit_code, 1) << id;
        EXPECT_EQ(refused.err, std::string("invalid args `id` for command `get_capture`: invalid value: ") + id +
                                   ", expected a positive capture id\n")
            << id;
    }
    // This holds because the test makes no capture: a refused request must not create the history
    // file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data/lorvane/history.sqlite3"));
}

// The stop's answer names the saved capture too, and the machine was
// summarised as the capture started, not at the save.
TEST_F(HistoryCliTest, StopFpsMonitorSavesAndProgressTellsWhich) {
    // Declared before the history whose callback refers to it, so that it outlives that history.
    // It tells how often the machine was summarised.
    std::atomic<int> summaries{0};
    // Fixed texts replace the real machine, which makes the saved hardware predictable: the "gpu"
    // compared below comes from here.
    const auto history = std::make_shared<CaptureHistory>(CaptureHistory::Options{
        .database_path = [this] { return std::expected<std::filesystem::path, std::string>(dir.path() / "h.sqlite3"); },
        .hardware =
            [&summaries] {
                ++summaries;
                return history::HardwareSummary{"cpu", "gpu", "ram", "os"};
            }});
    ::setenv("LORVANE_PM_DOUBLE_REPLAY", test::capture_fixture(test::far_cry_capture).string().c_str(), 1);
    // This dispatcher runs inside the test process, so the recording to replay is set in the
    // test's own environment and not through env(), which is for child processes.
    const Dispatcher dispatcher = make_dispatcher(test::double_options(dir.path()), history);
    ASSERT_TRUE(dispatcher.dispatch("start_fps_monitor", {{"processName", "FarCryNewDawn.exe"}})->ok);
    // Already 1 before the stop; the same check after the stop shows that saving did not summarise
    // the machine again.
    EXPECT_EQ(summaries, 1);
    Json progress;
    // At most 100 tries with 100 ms between them, about 10 s. If the frames do not come, the loop
    // ends and the checks below fail with the last progress seen.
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
    // A running capture has no saved id yet: it is stored when it ends.
    EXPECT_TRUE(progress["last_saved_id"].is_null());
    const auto stopped = dispatcher.dispatch("stop_fps_monitor", Json::object());
    ASSERT_TRUE(stopped->ok) << stopped->text;
    // Progress is asked again after the stop, because the earlier answer describes the running
    // capture.
    progress = Json::parse(dispatcher.dispatch("get_capture_progress", Json::object())->text);
    EXPECT_EQ(progress["running"], false);
    EXPECT_EQ(progress["last_saved_id"], 1);
    const Json saved = Json::parse(dispatcher.dispatch("get_capture", {{"id", 1}})->text);
    const Json stats = Json::parse(stopped->text);
    EXPECT_EQ(stats["total_frames"], 1171);
    EXPECT_EQ(stats["saved_id"], 1);
    EXPECT_TRUE(stats["save_error"].is_null());
    EXPECT_EQ(stats["warnings"], Json::array());
    EXPECT_EQ(saved["hardware"]["gpu"], "gpu");
    EXPECT_EQ(summaries, 1);
    // The figures stored must be the ones the stop answered, without rounding on the way through
    // the database.
    for (const char* key : {"avg_fps", "fps_1_low", "fps_01_low", "max_fps", "min_fps", "total_frames"}) {
        EXPECT_EQ(saved[key], stats[key]) << key;
    }
    // A new start forgets the last save until its own capture ends.
    ASSERT_TRUE(dispatcher.dispatch("start_fps_monitor", {{"processName", "FarCryNewDawn.exe"}})->ok);
    progress = Json::parse(dispatcher.dispatch("get_capture_progress", Json::object())->text);
    EXPECT_TRUE(progress["last_saved_id"].is_null());
    ::unsetenv("LORVANE_PM_DOUBLE_REPLAY");
}

// A person at a terminal gets a short table: figures rounded (fps to 0.1,
// frame times in ms to 0.01), the local time, durations in minutes and
// seconds, names made harmless. --json, or an output that is not a terminal
// (a script's pipe), gets the JSON as before.
TEST_F(HistoryCliTest, ATerminalGetsATableAndAScriptGetsJson) {
    ASSERT_EQ(cli({"capture", "FarCryNewDawn.exe", "--seconds", "1"}).exit_code, 0);
    ASSERT_EQ(cli({"capture", "FarCryNewDawn.exe", "--seconds", "1"}).exit_code, 0);
    {
        auto db = history::sql::Connection::open(dir.path() / "data/lorvane/history.sqlite3", false);
        ASSERT_TRUE(db);
        // Capture 1 gets an escape character and a line break to be shown as '?', an empty GPU to
        // be shown as a dash, and 601.1 s to be shown as 10 min 1 s. The start is 09:33:20 UTC, so
        // 17:33:20 in the test's time zone.
        ASSERT_TRUE(
            db->exec("UPDATE captures SET game_name = 'Far' || char(27) || 'Cry 远', duration_secs = 601.1, "
                     "started_at_ms = 1797500000000, cpu = 'Test CPU', gpu = '', ram = '16 GB', os = 'Linux', "
                     "warnings = 'frames may be missing', label = 'low' || char(10) || 'settings' WHERE id = 1"));
        // Capture 2 gets a name too long for its column, which is cut to 31 characters and an
        // ellipsis. Its 3605.4 s become 1 h 0 min 5 s, which shows that a zero in the middle is
        // kept.
        ASSERT_TRUE(db->exec("UPDATE captures SET game_name = 'A game whose name is longer than a column should be', "
                             "duration_secs = 3605.4, started_at_ms = 1797510000000 WHERE id = 2"));
    }
    // Shared by show, analyze and capture, as all three describe the same recording. An fps figure
    // is 1000 divided by its frame time, each rounded on its own: 1000 / 80.10 ms is 12.48,
    // printed as 12.5. Three stutter frames of 1171 are 0.26 %, printed as 0.3%.
    const std::string figures = "            fps  frame time\n"
                                "average    76.8    13.03 ms\n"
                                "1% low     59.4    16.82 ms\n"
                                "0.1% low   12.8    78.15 ms\n"
                                "max       127.3     7.85 ms\n"
                                "min        12.5    80.10 ms\n"
                                "\n"
                                "percentile  frame time   fps\n"
                                "P50           12.55 ms  79.7\n"
                                "P90           13.74 ms  72.8\n"
                                "P95           16.67 ms  60.0\n"
                                "P99           16.82 ms  59.4\n"
                                "P99.9         78.15 ms  12.8\n"
                                "\n"
                                "1% low average       29.5 fps\n"
                                "0.1% low average     12.5 fps\n"
                                "frame-time SD        3.56 ms\n"
                                "stutter              3 frames (0.3%), 1.5% of the time\n"
                                "below 60 fps         8.0% of the time\n"
                                "below 30 fps         1.7% of the time\n"
                                "steps > 2/4/8/12 ms  3.9% 1.4% 0.8% 0.4% of frame pairs\n";
    // The order matters: history comes first, while there are just two captures, and capture comes
    // last because it adds to the list. For capture the text is merely the start of the expected
    // output.
    const struct {
        std::vector<std::string> args;
        std::string table;
    } cases[] = {
        {{"history"},
         "ID  STARTED           GAME                              DURATION       AVG FPS  1% LOW  FRAMES\n"
         " 2  2026-12-17 20:20  A game whose name is longer tha…  1 h 0 min 5 s     76.8    59.4    1171\n"
         " 1  2026-12-17 17:33  low?settings (Far?Cry 远)         10 min 1 s        76.8    59.4    1171\n"},
        {{"show", "1"},
         "capture 1: Far?Cry 远 (process FarCryNewDawn.exe), measured with PresentMon\n"
         "name     low?settings\n"
         "started  2026-12-17 17:33:20\n"
         "lasted   10 min 1 s, 1171 frames\n\n" +
             figures +
             "\ncpu     Test CPU\ngpu     –\nram     16 GB\nsystem  Linux\n"
             "warning: frames may be missing\n\n"
             "frame times: lorvane-cli show 1 --json, or lorvane-cli export 1 for a CSV file\n"},
        {{"analyze", test::capture_fixture(test::far_cry_capture).string()},
         "FarCryNewDawn.exe: 1171 frames in 15.3 s\n\n" + figures},
        // Rows MangoHud wrote at an interval are samples: the count is an estimate.
        {{"analyze", test::capture_fixture("mangohud-0.6.8-vkcube-every-100ms.csv").string()},
         "mangohud-0.6.8-vkcube-every-100ms: about 357 frames in 1.8 s\n"
         "sampled every 101 ms: 19 rows, not frames; figures approximate, about 357 frames estimated\n\n"
         "            fps  frame time\n"
         "average   198.1     5.05 ms\n"
         "1% low    171.5     5.83 ms\n"
         "0.1% low  168.9     5.92 ms\n"
         "max       224.0     4.46 ms\n"
         "min       168.6     5.93 ms\n"
         "\n"
         "percentile  frame time    fps\n"
         "P50            5.01 ms  199.6\n"
         "P90            5.35 ms  186.9\n"
         "P95            5.43 ms  184.1\n"
         "P99            5.83 ms  171.5\n"
         "P99.9          5.92 ms  168.9\n"
         "\n"
         "1% low average       168.6 fps\n"
         "0.1% low average     168.6 fps\n"
         "frame-time SD        0.31 ms\n"
         "stutter              0 frames (0.0%), 0.0% of the time\n"
         "below 60 fps         0.0% of the time\n"
         "below 30 fps         0.0% of the time\n"
         "steps > 2/4/8/12 ms  0.0% 0.0% 0.0% 0.0% of frame pairs\n"
         // The log's cpu_load is 100 throughout; ram_used 1.53087 GiB, then 1.17516 from 0.599 s, 1.17384 from
         // 1.096 s and 0.826138 from 1.595 s to the end at 1.804 s, weighted by those spans: 1.25.
         // Its gpu_* columns are all 0 (no GPU): not shown.
         "\n"
         "sensor     average      peak\n"
         "cpu_load   100.0 %   100.0 %\n"
         "ram_used  1.25 GiB  1.53 GiB\n"},
        {{"capture", "FarCryNewDawn.exe", "--seconds", "1"}, "FarCryNewDawn.exe: 1171 frames in "},
    };
    for (const auto& c : cases) {
        const auto table = on_terminal(c.args);
        EXPECT_EQ(table.exit_code, 0) << c.args[0] << ": " << table.out;
        // The length of a new capture stands in its first line and can differ between runs, so the
        // text before it and the table of figures after it are compared and the number itself is
        // not.
        if (c.args[0] == "capture") {
            EXPECT_TRUE(table.out.starts_with(c.table)) << table.out;
            EXPECT_TRUE(table.out.ends_with("\n\n" + figures)) << table.out;
        } else {
            EXPECT_EQ(table.out, c.table);
        }
        auto with_json = c.args;
        with_json.emplace_back("--json");
        // Three ways to ask are compared: a terminal gets the table, a terminal with --json gets
        // JSON, and a pipe gets JSON without the option.
        const auto asked = on_terminal(with_json);
        const auto piped = cli(c.args);
        EXPECT_EQ(asked.exit_code, 0) << c.args[0] << ": " << asked.out;
        EXPECT_EQ(piped.exit_code, 0) << c.args[0] << ": " << piped.err;
        // With exceptions turned off, text that is not JSON gives a discarded value, so the
        // assertions can print what the program wrote.
        const Json from_terminal = Json::parse(asked.out, nullptr, false);
        const Json from_pipe = Json::parse(piped.out, nullptr, false);
        ASSERT_FALSE(from_pipe.is_discarded()) << c.args[0] << ": " << piped.out;
        ASSERT_FALSE(from_terminal.is_discarded()) << c.args[0] << ": " << asked.out;
        if (c.args[0] != "capture") { // each capture is a new run
            EXPECT_EQ(from_terminal, from_pipe) << c.args[0];
        }
    }
    // The history's JSON after all those captures: the first one's figures as stored.
    const Json listed = Json::parse(cli({"history"}).out);
    // Two captures from the start and three from the last case, which captures once for the table,
    // once with --json and once through the pipe.
    ASSERT_EQ(listed.size(), 5U);
    // The list ends with capture 1. Its duration is the stored 601.1 and not the rounded text of
    // the table.
    EXPECT_EQ(listed.back()["duration_secs"], 601.1);
    EXPECT_EQ(listed.back()["started_at_ms"], 1797500000000);
}

// Every capture file analyze reads is imported with the figures analyze gives it,
// its sensors and what the file says of the machine; one with several processes
// needs --process, as for analyze, and saves nothing without it.
TEST_F(HistoryCliTest, EveryFixtureIsImportedWithAnalyzesFigures) {
    // A case's place in this list is also the id its import gets, and the checks after the loop
    // use ids 1, 2 and 10. A new case therefore belongs at the end, or those ids have to be
    // changed.
    const struct {
        const char* file;
        const char* process; // nullptr: none given
    } cases[] = {
        {"cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv", nullptr},
        {"cfx-header-block.csv", nullptr},
        {"pm-v1.6.0_gold_test_case_0.csv", "Presenter.exe"},
        {"pm-v1.6.0_gold_test_case_0-unnamed.csv", "(unnamed)"},
        {"pm-main_gold_test_case_5.csv", "PresentBench.exe"},
        {"pm-2.x-telemetry.csv", nullptr},
        {"mangohud-0.6.8-vkcube.csv", nullptr},
        {"mangohud-0.6.8-glxgears.csv", nullptr},
        {"mangohud-0.6.8-vkcube-every-100ms.csv", nullptr},
        {"mangohud-0.7-layout.csv", nullptr},
        {"mangohud-0.8-layout-two-sections.csv", nullptr},
    };
    int id = 0;
    for (const auto& c : cases) {
        std::vector<std::string> args = {test::capture_fixture(c.file).string()};
        if (c.process != nullptr) {
            args.insert(args.end(), {"--process", c.process});
        }
        // The arguments are copied before a subcommand is put in front, so that analyze and import
        // get the same file and process.
        auto analyze_args = args;
        analyze_args.insert(analyze_args.begin(), "analyze");
        analyze_args.emplace_back("--json");
        const auto analyzed = cli(analyze_args);
        ASSERT_EQ(analyzed.exit_code, 0) << c.file << ": " << analyzed.err;
        args.insert(args.begin(), "import");
        const auto imported = cli(args);
        ASSERT_EQ(imported.exit_code, 0) << c.file << ": " << imported.err;
        // The id is raised here, after the import succeeded, so it can be used for the show that
        // follows. A file that added two captures, or none, would put the next message out of
        // step.
        EXPECT_EQ(imported.out, fmt::format("saved in the history as capture {}\n", ++id)) << c.file;
        const Json figures = Json::parse(analyzed.out);
        const Json shown = Json::parse(cli({"show", std::to_string(id)}).out);
        // Both answers come from the same rows, so they must match exactly. A tolerance would hide
        // a figure that was rounded or computed differently on import.
        for (const char* key : {"process_name", "duration_secs", "avg_fps", "fps_1_low", "fps_01_low", "max_fps",
                                "min_fps", "total_frames", "figures"}) {
            EXPECT_EQ(shown[key], figures[key]) << c.file << ": " << key;
        }
        // A stored capture carries each sensor's points for the chart while analyze gives just the
        // summary, so the points are dropped before comparing. A file without sensors has no such
        // key in analyze's answer and counts as an empty list.
        Json sensors = Json::array();
        for (auto sensor : shown["sensors"]) {
            sensor.erase("points");
            sensors.push_back(sensor);
        }
        EXPECT_EQ(sensors, figures.value("sensors", Json::array())) << c.file;
        EXPECT_EQ(shown["source"], "file") << c.file;
        // A file of samples taken at an interval gets one warning with its capture, because its
        // figures are approximate; a file of frames gets none.
        const bool sampled = figures.contains("sampled");
        EXPECT_EQ(shown["warnings"].size(), sampled ? 1U : 0U) << c.file;
    }
    // What the files say of the machine and the run.
    const Json mangohud = Json::parse(cli({"show", "10"}).out);
    EXPECT_EQ(mangohud["hardware"], Json({{"cpu", "AMD Ryzen 7 5800X3D 8-Core Processor"},
                                          {"gpu", "AMD Radeon RX 6800 XT (driver Mesa 23.3.2)"},
                                          {"ram", "31.3 GB"},
                                          {"os", "Arch Linux, kernel 6.6.8-arch1-1"}}));
    // This file names no game, so the capture is called after the file, without its extension.
    EXPECT_EQ(mangohud["game_name"], "mangohud-0.7-layout");
    const Json header_block = Json::parse(cli({"show", "2"}).out);
    EXPECT_EQ(header_block["game_name"], "Far Cry New Dawn");
    EXPECT_EQ(header_block["process_name"], "FarCryNewDawn.exe");
    EXPECT_EQ(header_block["note"], "Test, with a comma");
    EXPECT_EQ(header_block["total_frames"], 30);
    EXPECT_EQ(header_block["started_at_ms"], 1551406522000); // 10:15:22 local, eight hours ahead of UTC
    EXPECT_EQ(header_block["hardware"], Json({{"cpu", "AMD Ryzen 7 2700X Eight-Core Processor"},
                                              {"gpu", "NVIDIA GeForce RTX 2080 Ti"},
                                              {"ram", "2x8GB (16GB) DDR4 3200 MT/s"},
                                              {"os", "Microsoft Windows 10 Pro 1809"}}));
    // A plain PresentMon file says nothing of the machine, and started when it was written.
    const Json plain = Json::parse(cli({"show", "1"}).out);
    EXPECT_EQ(plain["hardware"], Json({{"cpu", ""}, {"gpu", ""}, {"ram", ""}, {"os", ""}}));
    // File times use a clock with its own starting point, so they are converted to system time
    // before the milliseconds are counted.
    const auto written =
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(test::capture_fixture(test::far_cry_capture)));
    EXPECT_EQ(plain["started_at_ms"],
              std::chrono::duration_cast<std::chrono::milliseconds>(written.time_since_epoch()).count());

    const auto several = test::capture_fixture("pm-v1.6.0_gold_test_case_0.csv").string();
    const auto refused = cli({"import", several});
    EXPECT_EQ(refused.exit_code, 1);
    // Import and analyze must refuse the file in the same words, and the import_capture command
    // below in those words too.
    EXPECT_EQ(refused.err, cli({"analyze", several}).err);
    EXPECT_NE(refused.err.find("choose one with --process NAME"), std::string::npos) << refused.err;
    const auto command = cli({"import_capture", Json({{"path", several}}).dump()});
    EXPECT_EQ(command.err, refused.err);
    // In turn: no file, an option without its value, and an option given twice. All are usage
    // errors, unlike the refused file above, which gives exit code 1.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"import"}, {"import", several, "--process"}, {"import", several, "--name", "a", "--name", "b"}}) {
        EXPECT_EQ(cli(args).exit_code, 2) << args.size();
    }
    // As many captures as cases: the refused imports left nothing behind.
    EXPECT_EQ(Json::parse(cli({"history"}).out).size(), std::size(cases));
}

// A capture with sensors, a name and a note goes out as Lorvane's capture file and
// comes back the same: the second file is the first byte for byte, and analyze of
// the file gives the capture's figures.
TEST_F(HistoryCliTest, ACaptureFileComesBackByteForByte) {
    // This log has sensors, which a PresentMon recording of plain frames lacks, so the round trip
    // covers them too.
    const auto log = test::capture_fixture("mangohud-0.7-layout.csv").string();
    ASSERT_EQ(cli({"import", log, "--name", "第二次 1080p"}).exit_code, 0);
    const auto noted = cli({"note", "1", "low settings\nsecond line"});
    EXPECT_EQ(noted.out, "capture 1: note saved\n") << noted.err;
    const auto first = dir.path() / "first.capture.csv";
    const auto second = dir.path() / "second.capture.csv";
    EXPECT_EQ(cli({"export", "1", first.string(), "--portable"}).out, first.string() + "\n");
    // The option may stand before or after the file name. The refusal also shows that a portable
    // export does not replace an existing file.
    const auto again = cli({"export", "1", "--portable", first.string()});
    EXPECT_EQ(again.err, "Cannot export to " + first.string() + ": a file of that name exists\n");
    ASSERT_EQ(cli({"import", first.string()}).out, "saved in the history as capture 2\n");
    ASSERT_EQ(cli({"export", "2", "--portable", second.string()}).exit_code, 0);
    // Binary mode, so that the bytes are compared as they are on the disk. The extra parentheses
    // around a stream iterator are not needed here because the second argument is a braced
    // default.
    const auto text = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(first), text(second));
    // Two files that both lacked the sensors would be equal as well, so their presence is checked
    // separately.
    EXPECT_NE(text(first).find("\n# sensor {\"key\":\"gpu_temp\""), std::string::npos);

    Json one = Json::parse(cli({"show", "1"}).out);
    Json two = Json::parse(cli({"show", "2"}).out);
    EXPECT_EQ(two["label"], "第二次 1080p");
    EXPECT_EQ(two["note"], "low settings\nsecond line");
    EXPECT_EQ(two["source"], "file");
    // The id is the one thing that must differ. All the rest, the source included, is equal, since
    // capture 1 was itself imported from a file.
    one.erase("id");
    two.erase("id");
    EXPECT_EQ(one, two);
    // The exported file is also readable as an ordinary capture file, and its frame times are
    // precise enough to give the same figures again.
    const Json analyzed = Json::parse(cli({"analyze", first.string(), "--json"}).out);
    for (const char* key : {"process_name", "duration_secs", "avg_fps", "fps_1_low", "fps_01_low", "max_fps", "min_fps",
                            "total_frames", "figures"}) {
        EXPECT_EQ(analyzed[key], one[key]) << key;
    }
    // The download folder without a file named.
    const auto into_downloads = cli({"export", "1", "--portable"});
    ASSERT_EQ(into_downloads.exit_code, 0) << into_downloads.err;
    EXPECT_TRUE(into_downloads.out.ends_with("-1.capture.csv\n")) << into_downloads.out;
    // A name given at import wins over the file's.
    ASSERT_EQ(cli({"import", first.string(), "--name", "third"}).exit_code, 0);
    // The file carries the label of capture 1, so this shows which of the two names is used.
    EXPECT_EQ(Json::parse(cli({"show", "3"}).out)["label"], "third");
}

// Notes through the command and the tool: kept with their lines, shown in the list,
// the capture and the table, bounded, and text whatever they hold.
TEST_F(HistoryCliTest, ANoteIsKeptAndShownEverywhere) {
    ASSERT_EQ(cli({"import", test::capture_fixture(test::far_cry_capture).string()}).exit_code, 0);
    EXPECT_EQ(Json::parse(cli({"list_captures"}).out)[0]["note"], nullptr);
    // The text holds markup, a quote that would end an SQL string and a line break. It has to come
    // back unchanged: escaping is the business of whoever displays it.
    const std::string hostile = "</div><script>alert(1)</script>\n'); DROP TABLE captures; --";
    // The spaces before the note and the line break after it are cut off, while the break between
    // its two lines stays.
    const auto set = cli({"set_capture_note", Json({{"id", 1}, {"note", "  " + hostile + "\n"}}).dump()});
    ASSERT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(Json::parse(set.out), hostile);
    for (const Json& answer :
         {Json::parse(cli({"list_captures"}).out)[0], Json::parse(cli({"get_capture", R"({"id":1})"}).out)}) {
        EXPECT_EQ(answer["note"], hostile);
        // Stepping back once from the end gives the last key, which pins the position of the note
        // in both answers.
        EXPECT_EQ((--answer.end()).key(), "note"); // new keys go last
    }
    const auto table = on_terminal({"show", "1"});
    // The second line of the note is indented by nine columns, the width of "note" and its
    // padding, so it stands under the first.
    EXPECT_NE(table.out.find("note     </div><script>alert(1)</script>\n         '); DROP TABLE captures; --\n"),
              std::string::npos)
        << table.out;
    // One character more than the limit of 2000. A note too long is refused and not cut.
    const auto too_long = cli({"note", "1", std::string(2001, 'a')});
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_EQ(too_long.err, "A capture's note is at most 2000 characters (2001 given)\n");
    // A control character such as the bell is refused although a line break is allowed.
    EXPECT_EQ(cli({"note", "1", "bell\a"}).exit_code, 1);
    EXPECT_EQ(cli({"note", "2", "x"}).err, "No capture with id 2\n");
    EXPECT_EQ(cli({"set_capture_note", R"({"id":1,"note":7})"}).exit_code, 1);
    // The refused requests above left the earlier note as it was.
    EXPECT_EQ(Json::parse(cli({"get_capture", R"({"id":1})"}).out)["note"], hostile);
    // An empty note removes the stored one, and the list then answers null and not an empty text.
    EXPECT_EQ(cli({"note", "1", ""}).out, "capture 1: note removed\n");
    EXPECT_EQ(Json::parse(cli({"list_captures"}).out)[0]["note"], nullptr);
}

// The window's save dialog hands save_capture_file a path: an existing file is
// replaced only when asked, a link there never followed.
TEST_F(HistoryCliTest, SaveCaptureFileWritesWhereTheUserChose) {
    ASSERT_EQ(cli({"import", test::capture_fixture("mangohud-0.7-layout.csv").string()}).exit_code, 0);
    const auto path = dir.path() / "chosen.csv";
    // Without a value for `replace` the key is left out of the request, so the default can be
    // tested apart from an explicit false. Both must refuse to replace a file.
    const auto save = [&](const std::filesystem::path& to, std::optional<bool> replace) {
        Json args{{"id", 1}, {"path", to.string()}};
        if (replace) {
            args["replace"] = *replace;
        }
        return cli({"save_capture_file", args.dump()});
    };
    const auto saved = save(path, std::nullopt);
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_EQ(Json::parse(saved.out), path.string());
    EXPECT_EQ(save(path, false).err, "Cannot export to " + path.string() + ": a file of that name exists\n");
    // The file is cut to 10 bytes so that analyze could not read it: its success afterwards proves
    // that the file was written again in full.
    std::filesystem::resize_file(path, 10);
    ASSERT_EQ(save(path, true).exit_code, 0);
    const auto read = cli({"analyze", path.string(), "--json"});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const auto target = dir.path() / "target.csv";
    // The temporary stream is closed at the end of this statement, so the six bytes are in the
    // file before the link is used.
    std::ofstream(target) << "theirs";
    const auto link = dir.path() / "link.csv";
    std::filesystem::create_symlink(target, link);
    // Refused even though replacing was asked for. The size of the target, still six bytes, shows
    // that nothing was written through the link.
    EXPECT_EQ(save(link, true).err,
              "Cannot export to " + link.string() + ": it is a symbolic link (Lorvane does not write through links)\n");
    EXPECT_EQ(std::filesystem::file_size(target), 6U);
    // A link as the file to import is read like the file it names.
    const auto import_link = dir.path() / "import-link.csv";
    // Reading differs from writing here: a link is followed for an import and refused for an
    // export.
    std::filesystem::create_symlink(path, import_link);
    const auto imported = cli({"import_capture", Json({{"path", import_link.string()}, {"name", "via link"}}).dump()});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    for (const char* args : {R"({"id":1})", R"({"id":1,"path":7})", R"({"id":1,"path":"x","replace":"yes"})"}) {
        // In turn: no path, a path that is a number, and a `replace` that is text and not true or
        // false.
        EXPECT_EQ(cli({"save_capture_file", args}).exit_code, 1) << args;
    }
}

// The picture of a result goes where the user chose, as PNG bytes only.
TEST_F(HistoryCliTest, SavePictureWritesOnlyAPngWhereTheUserChose) {
    // A 1x1 PNG: the signature, IHDR, IDAT and IEND.
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    // The name is not plain ASCII, so the path has to pass through the JSON and reach the file
    // system unchanged.
    const auto path = dir.path() / "卡片.png";
    const auto save = [&](const Json& args) { return cli({"save_picture", args.dump()}); };
    const auto saved = save({{"path", path.string()}, {"png", png}});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_EQ(Json::parse(saved.out), path.string());
    // The file holds the decoded picture and not its text: 70 bytes take 96 characters in base64.
    EXPECT_EQ(std::filesystem::file_size(path), 70U);
    EXPECT_EQ(save({{"path", path.string()}, {"png", png}}).err,
              "Cannot export to " + path.string() + ": a file of that name exists\n");
    EXPECT_EQ(save({{"path", path.string()}, {"png", png}, {"replace", true}}).exit_code, 0);
    const auto other = dir.path() / "other.png";
    // The checks cover valid base64 of something other than a picture, text that is not base64, no
    // picture, and no path.
    for (const Json& bad :
         {Json{{"path", other.string()}, {"png", "PGh0bWw+"}}, // "<html>": not a picture
          Json{{"path", other.string()}, {"png", "not base64"}}, Json{{"path", other.string()}}, Json{{"png", png}}}) {
        const auto refused = save(bad);
        EXPECT_EQ(refused.exit_code, 1);
        // The message has to name the command, so that the caller can tell what was refused.
        EXPECT_NE(refused.err.find("save_picture"), std::string::npos) << refused.err;
    }
    // The picture is checked before the file is created, so a refused request leaves no empty
    // file.
    EXPECT_FALSE(std::filesystem::exists(other));
}

// Rows that another program (or a damaged disk) left with bytes that are not
// UTF-8 are listed and shown with replacement characters, not refused.
TEST_F(HistoryCliTest, ARowThatIsNotUtf8IsStillListed) {
    ASSERT_EQ(cli({"capture", "FarCryNewDawn.exe", "--seconds", "1"}).exit_code, 0);
    {
        auto db = history::sql::Connection::open(dir.path() / "data/lorvane/history.sqlite3", false);
        ASSERT_TRUE(db);
        // The casts store raw bytes as text without checking them. FF cannot occur in UTF-8, C0 AF
        // is a forbidden long form, and a lone ED is a sequence broken off after its first byte.
        ASSERT_TRUE(db->exec("UPDATE captures SET game_name = CAST(X'46617243FF' AS TEXT), "
                             "cpu = CAST(X'C0AF' AS TEXT), warnings = CAST(X'ED' AS TEXT)"));
    }
    const auto listed = cli({"history"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const Json list = Json::parse(listed.out);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0]["game_name"], "FarC\uFFFD");
    // Two bad bytes give two replacement characters, one for each byte, and not one for the pair.
    EXPECT_EQ(list[0]["hardware"]["cpu"], "\uFFFD\uFFFD");
    EXPECT_EQ(list[0]["warnings"], Json::array({"\uFFFD"}));
    const auto shown = cli({"show", "1"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    // The single capture is read by another command than the list, so it is checked as well.
    EXPECT_EQ(Json::parse(shown.out)["game_name"], "FarC\uFFFD");
}

// Runs lorvane-cli ARGS with the data folder mounted read-only (a private
// mount namespace); nullopt where such namespaces are not allowed.
std::optional<test::ProcessResult> read_only_cli(const std::filesystem::path& top, const std::string& args) {
    // The folder is created first because a mount needs an existing place to be mounted on.
    const auto data = top / "data";
    std::filesystem::create_directories(data);
    // Two steps are needed: the first bind mount ignores a read-only option, which takes effect
    // when the mount is changed afterwards. The folder is passed as a variable and quoted, so
    // spaces in its path do no harm.
    const std::string mount = "mount --bind \"$DATA\" \"$DATA\" && mount -o remount,bind,ro \"$DATA\"";
    const test::RunOptions options{.env = {{"DATA", data.string()},
                                           {"CLI", (top / "lorvane-cli").string()},
                                           {"LORVANE_FRAME_SOURCE", "presentmon"},
                                           {"XDG_RUNTIME_DIR", top.string()},
                                           {"XDG_DATA_HOME", data.string()},
                                           {"HOME", (top / "home").string()}},
                                   .unset_env = {"LORVANE_LOG"},
                                   .cwd = top};
    // The mount is tried alone first. That separates a machine that forbids it, which skips the
    // test, from a tool that fails, which is a result to check. The namespace ends with the
    // process, so the folder stays writable outside.
    if (test::run_process({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", mount}, options).exit_code != 0) {
        return std::nullopt;
    }
    // The arguments are added to the shell command as plain text, so "show 1" becomes two words.
    // With exec the shell is replaced by the tool, whose exit code is then the one returned.
    return test::run_process({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", mount + " && exec \"$CLI\" " + args},
                             options);
}

// The history is shown from a data folder that cannot be written (a
// read-only disk): reading needs no writing.
TEST_F(HistoryCliTest, AReadOnlyDataFolderIsStillShown) {
    // Run before there is any history, so this also covers a read-only folder without a history
    // file: the answer is an empty list although none can be created.
    const auto empty = read_only_cli(dir.path(), "history");
    if (!empty) {
        GTEST_SKIP() << "no private mount namespaces here";
    }
    EXPECT_EQ(empty->exit_code, 0) << empty->err;
    EXPECT_EQ(empty->out, "[]\n");
    ASSERT_EQ(cli({"capture", "FarCryNewDawn.exe", "--seconds", "1"}).exit_code, 0);
    // Taken while the folder is writable, to be compared with the answer from the read-only mount.
    const auto expected = cli({"show", "1"}).out;
    const auto listed = read_only_cli(dir.path(), "history");
    // No further check for a value is made here: the first call has shown that this machine allows
    // the mount.
    ASSERT_EQ(listed->exit_code, 0) << listed->err;
    EXPECT_EQ(listed->out, cli({"history"}).out);
    const auto shown = read_only_cli(dir.path(), "show 1");
    ASSERT_EQ(shown->exit_code, 0) << shown->err;
    EXPECT_EQ(shown->out, expected);
    const auto deleted = read_only_cli(dir.path(), "delete 1");
    // Reading works, but a change has to fail with a message that names the cause.
    EXPECT_EQ(deleted->exit_code, 1);
    EXPECT_NE(deleted->err.find("read-only or cannot be written"), std::string::npos) << deleted->err;
}

// A link at the history's name is refused, and nothing appears where it points.
TEST_F(HistoryCliTest, ALinkAtTheHistoryFileIsRefused) {
    std::filesystem::create_directories(dir.path() / "data/lorvane");
    // The target does not exist, so opening the link for writing would create it. That is what the
    // last check looks for.
    const auto target = dir.path() / "elsewhere.sqlite3";
    std::filesystem::create_symlink(target, dir.path() / "data/lorvane/history.sqlite3");
    const auto captured = cli({"capture", "FarCryNewDawn.exe", "--seconds", "1"});
    // The text is looked for within standard error, since a capture writes its progress there too.
    EXPECT_NE(captured.err.find("history.sqlite3: it is a symbolic link; Lorvane does not open its history through "
                                "links (remove it and try again)"),
              std::string::npos)
        << captured.err;
    const auto listed = cli({"history"});
    // Listing fails as well and does not answer an empty list, which would look like a history
    // without captures.
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_NE(listed.err.find("is a symbolic link"), std::string::npos) << listed.err;
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A capture's warnings are kept with it and answered by the list, the
// capture and the progress; a capture without frames is not saved, and the
// progress says why.
TEST_F(HistoryCliTest, WarningsAreKeptAndACaptureWithoutFramesIsNotSaved) {
    // The history is shared: the test records finished captures into it directly, with no game or
    // PresentMon run, and reads the results through the dispatcher.
    const auto history = std::make_shared<CaptureHistory>(CaptureHistory::Options{
        .database_path = [this] { return std::expected<std::filesystem::path, std::string>(dir.path() / "h.sqlite3"); },
        .hardware =
            [] {
                return history::HardwareSummary{"cpu", "gpu", "ram", "os"};
            }});
    const Dispatcher dispatcher = make_dispatcher(test::double_options(dir.path()), history);
    // Asks anew at each call, so the answer reflects the captures recorded up to then.
    const auto progress = [&] {
        return Json::parse(dispatcher.dispatch("get_capture_progress", Json::object())->text);
    };
    // Before the first capture this is an empty list and not null, so a reader can go through it
    // without a check.
    EXPECT_EQ(progress()["last_warnings"], Json::array());

    fps_monitor::FinishedCapture finished;
    finished.stats.process_name = "game.exe";
    finished.stats.total_frames = 2;
    finished.frame_times = {16.0F, 17.0F};
    finished.source = "PresentMon";
    finished.warnings = {"PresentMon had to be stopped by force: frames may be missing"};
    // The first capture has two frames and a warning: a warning alone does not stop it from being
    // saved.
    history->record(finished);
    Json p = progress();
    EXPECT_EQ(p["last_saved_id"], 1);
    EXPECT_EQ(p["last_warnings"], Json(finished.warnings));
    // New keys go last, in the order they came: the warnings, then the game's exit.
    EXPECT_EQ(std::prev(p.end(), 2).key(), "last_warnings");
    EXPECT_EQ((--p.end()).key(), "game_exited");
    const Json listed = Json::parse(dispatcher.dispatch("list_captures", Json::object())->text)[0];
    // New keys go last, in the order they came: warnings, then the name.
    for (const Json& answer : {listed, Json::parse(dispatcher.dispatch("get_capture", {{"id", 1}})->text)}) {
        EXPECT_EQ(std::prev(answer.end(), 3).key(), "warnings");
        EXPECT_EQ(answer["warnings"], Json(finished.warnings));
        EXPECT_EQ(std::prev(answer.end(), 2).key(), "label");
        EXPECT_EQ(answer["label"], nullptr);
        EXPECT_EQ((--answer.end()).key(), "note");
    }

    // A copy of the first capture, changed to have no frames in both the list and the count, so
    // that the two stay consistent.
    auto empty = finished;
    empty.frame_times.clear();
    empty.stats.total_frames = 0;
    empty.warnings = {"the game drew no frame"};
    history->record(empty);
    p = progress();
    // The id goes back to null and does not stay at 1, or the earlier capture would look like the
    // result of this one.
    EXPECT_TRUE(p["last_saved_id"].is_null());
    EXPECT_EQ(p["last_save_error"], fps_monitor::no_frames_text(empty));
    EXPECT_EQ(p["last_warnings"], Json(empty.warnings));
    // Still the one capture from before: the refused one left no row.
    EXPECT_EQ(Json::parse(dispatcher.dispatch("list_captures", Json::object())->text).size(), 1U);
}

// A set read back as one capture for the window's comparison, its own report, and a
// comparison of a capture with it; a set without a counted pass has nothing to compare.
TEST_F(HistoryCliTest, ASetIsReportedAloneAndComparedAsItsPooledFrames) {
    {
        // The history is written in this process at the path where env() makes the tool look. The
        // block ends its life before the first command runs.
        CaptureHistory history({.database_path = [this]() -> std::expected<std::filesystem::path, std::string> {
                                    std::filesystem::create_directories(dir.path() / "data/lorvane");
                                    return dir.path() / "data/lorvane/history.sqlite3";
                                },
                                .hardware = [] { return history::HardwareSummary{}; }});
        // Three passes with constant frame times: 100 frames of 10 ms last 1 s, 200 of 12 ms last
        // 2.4 s and 300 of 20 ms last 6 s. Their frame counts differ, so a total shows which
        // passes were pooled.
        for (const auto& [frames, ms] : {std::pair{100, 10.0F}, std::pair{200, 12.0F}, std::pair{300, 20.0F}}) {
            fps_monitor::FinishedCapture pass;
            pass.frame_times.assign(static_cast<std::size_t>(frames), ms);
            // The duration is computed from the frames, in seconds: 200 * 12 / 1000 = 2.4.
            pass.stats = fps_monitor::compute_fps_stats("bench.exe", pass.frame_times,
                                                        static_cast<double>(frames) * ms / 1000.0);
            pass.figures = analysis::compute_frame_figures(pass.frame_times);
            pass.source = "PresentMon";
            pass.started_at = std::chrono::system_clock::now();
            history.record(pass);
            ASSERT_TRUE(history.last_save().id.has_value()) << history.last_save().error.value_or("");
        }
        // The entries of `excluded` belong to those of `capture_ids` by position, so here capture
        // 3 is left out of the figures but stays in the set.
        const auto set = history.save_set({.name = "night",
                                           .game_name = "Bench",
                                           .process_name = "bench.exe",
                                           .plan = {.passes = 3, .pass_secs = 2, .delay_secs = 1},
                                           .capture_ids = {1, 2, 3},
                                           .excluded = {false, false, true}});
        ASSERT_TRUE(set.has_value()) << set.error();
        ASSERT_EQ(*set, 1);
    }
    const auto pooled = cli({"get_set", R"({"id":1,"pooled":true})"});
    ASSERT_EQ(pooled.exit_code, 0) << pooled.err;
    const Json capture = Json::parse(pooled.out);
    // Passes 1 and 2 give 100 + 200 = 300 frames; with the excluded third it would be 600.
    // `passes` still counts all three and `kept` the two that are used.
    EXPECT_EQ(capture["total_frames"], 300);
    EXPECT_EQ(capture["label"], "night");
    EXPECT_EQ(capture["set_id"], 1);
    EXPECT_EQ(capture["passes"], 3);
    EXPECT_EQ(capture["kept"], 2);
    EXPECT_EQ(capture["chart"]["ms"].size(), 300U);
    // The number 1 is not accepted for true.
    EXPECT_EQ(cli({"get_set", R"({"id":1,"pooled":1})"}).err,
              "invalid args `pooled` for command `get_set`: expected true or false\n");

    const auto alone = dir.path() / "set.html";
    const auto report = cli({"report", "set:1", alone.string()});
    ASSERT_EQ(report.exit_code, 0) << report.err;
    EXPECT_EQ(report.out, alone.string() + "\n");
    const auto compared = dir.path() / "compared.html";
    // Capture 3 is excluded from the set but is still a capture of its own, so it can be compared
    // with the set's other passes.
    ASSERT_EQ(cli({"report", "3", "set:1", compared.string()}).exit_code, 0);
    const auto text = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The report says in Chinese that 2 of the 3 passes count. In the comparison the set is the
    // second item, hence the letter B, and is marked as two passes merged.
    EXPECT_NE(text(alone).find("<tr><th>计入</th><td>3 遍中的 2 遍</td></tr>"), std::string::npos);
    EXPECT_NE(text(compared).find("<h1>2 项的对比</h1>"), std::string::npos);
    EXPECT_NE(text(compared).find("B: night (Bench)（2 遍合并）"), std::string::npos);

    // With capture 3 already excluded, leaving out passes 1 and 2 as well empties the set of
    // counted passes.
    ASSERT_EQ(cli({"set", "1", "--exclude", "1"}).exit_code, 0);
    ASSERT_EQ(cli({"set", "1", "--exclude", "2"}).exit_code, 0);
    const auto nothing = cli({"report", "3", "set:1"});
    // A comparison needs figures from both sides and is refused, while the set's own report below
    // is still written.
    EXPECT_EQ(nothing.exit_code, 1);
    EXPECT_EQ(nothing.err, "Set 1 has no pass counted: nothing of it to compare\n");
    EXPECT_EQ(cli({"report", "set:1", (dir.path() / "empty.html").string()}).exit_code, 0);
}

} // namespace
} // namespace lorvane
