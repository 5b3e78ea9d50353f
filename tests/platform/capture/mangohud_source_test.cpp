// The MangoHud source without a display: a fixture /proc tree describes the
// game, a fake control server plays its MangoHud, the log folder is a real
// folder. Every start check and every way a capture can end.
#include "capture/mangohud/mangohud_source.hpp"

#include "capture/capturer.hpp"
#include "frames/capture_file.hpp"

#include "common/fs.hpp"
#include "mangohud_fake/fake_mangohud.hpp"
#include "presentmon_double/proc_inspect.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <future>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Names the folder under the fixture's proc tree and stands in the expected error texts as "(pid
// 4242)", so changing it means changing those texts too.
constexpr std::uint32_t game_pid = 4242;
// Ties the game to its socket: make_game puts this number both in the link fd/3 ("socket:[90001]")
// and in the row of proc/net/unix that holds the socket's name. The two must agree for the name to
// be found from the pid.
constexpr std::uint64_t socket_inode = 90001;
// One line in the form of /proc/PID/maps. The mapped file's name is what marks a game as having
// MangoHud loaded; the "no MangoHud" case swaps in a line for another library.
const std::string libmangohud = "7f00-7f01 r-xp 0 08:01 12 /usr/lib/x86_64-linux-gnu/mangohud/libMangoHud.so\n";

// A fixture that cannot be read comes back as empty text, so it shows up later as wrong frame
// counts in the test that uses it, not as an error here.
std::string fixture(const std::string& name) {
    return read_file(test::fixtures_dir() / "capture" / name).value_or("");
}

// Both steps of a start, as Capturer takes them.
SourceStart start_capture(const std::string& name, const MangoHudSourceOptions& options) {
    // The first call answers with the second step or an error. Its error is passed on in the type
    // the second step returns, so a test looks at one result whichever step refused.
    auto step = mangohud_source(options)(name);
    if (!step) {
        return std::unexpected(std::move(step.error()));
    }
    // No source and a callback that does nothing: there is no running capture to replace and no
    // connection to take over. Taking over is tested through Capturer, in MangoHudReplaceTest.
    return (*step)(Replaced{nullptr, [] {}});
}

// The walk opens a descriptor of its own for /proc/self/fd and counts it. That adds the same one
// to every call, so two results can be compared, but the number is not the exact count outside
// this function.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// The defaults describe a game that passes every start check. A test names only the field it wants
// to differ, so a new field needs a default that keeps the other tests passing.
struct GameSetup {
    // The file name of this path also becomes the game's comm, so the default game is asked for as
    // "fakegame".
    std::string exe = "/usr/games/fakegame";
    std::string maps = libmangohud;
    // False leaves out the link fd/3 only. The row in proc/net/unix is written all the same, so
    // the game then fails because none of its descriptors leads to that socket.
    bool socket = true;
    // The s suffix is needed: the entries are separated by NUL bytes as in a real environ, and a
    // plain literal would end at the first one, leaving only HOME. The folder /logs is meant
    // inside the fixture root, which is where logs() points, while error texts show it as written
    // here.
    std::string environ = "HOME=/home/u\0MANGOHUD_CONFIG=control=mangohud-%p,output_folder=/logs\0"s;
    bool folder = true;
};

// Builds the fixture tree and checks after each test that nothing was left behind. Sources and
// fakes are locals of the test body, so they are gone by TearDown, and a thread or descriptor
// still there by then counts as a leak. A test that keeps a source in the fixture object would
// fail this check.
class MangoHudSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both counts are taken before the body starts a fake or a source, so they hold only what
        // the test program itself has open.
        m_threads = test::baseline_thread_count();
        m_descriptors = open_descriptors();
    }
    void TearDown() override {
        EXPECT_EQ(test::settled_thread_count(m_threads), m_threads) << "a thread outlived its capture";
        EXPECT_EQ(open_descriptors(), m_descriptors) << "a descriptor outlived its capture";
    }

    // /proc/<pid>/{exe,comm,maps,environ,fd/3,cmdline} and /proc/net/unix for one game.
    void make_game(const GameSetup& game, const std::string& socket_name) {
        // Starts the socket table afresh, so this game is its only row. The game's folder is not
        // cleared: a test that makes the same pid twice removes proc first, because create_symlink
        // throws when the link already exists.
        m_unix_table.clear();
        make_game(game, socket_name, game_pid, socket_inode);
    }
    // One more game beside those made so far.
    void make_game(const GameSetup& game, const std::string& socket_name, std::uint32_t pid, std::uint64_t inode) {
        // The caller picks a pid and an inode not used so far; the table keeps the rows of the
        // games before it, and each game's fd/3 leads to its own row.
        const auto proc = root.path() / "proc" / std::to_string(pid);
        root.write(proc / "comm", std::filesystem::path(game.exe).filename().string() + "\n");
        root.write(proc / "maps", game.maps);
        root.write(proc / "environ", game.environ);
        root.write(proc / "cmdline", game.exe + '\0');
        // The target need not exist. A link may dangle, and here its text alone says which program
        // runs.
        std::filesystem::create_symlink(game.exe, proc / "exe");
        std::filesystem::create_directories(proc / "fd");
        // A descriptor that is not a socket, so the search through fd has something to pass over
        // before fd/3.
        std::filesystem::create_symlink("/dev/null", proc / "fd/0");
        if (game.socket) {
            std::filesystem::create_symlink("socket:[" + std::to_string(inode) + "]", proc / "fd/3");
        }
        // The columns follow /proc/net/unix: the inode is the seventh, the name the last. The
        // leading @ is how the kernel prints the NUL byte that begins an abstract socket's name.
        m_unix_table +=
            "0000000000000000: 00000002 00000000 00010000 0001 01 " + std::to_string(inode) + " @" + socket_name + "\n";
        // The file is written whole each time, header first, from the rows gathered so far. For a
        // second game it therefore holds two rows, not just the newest.
        root.write("proc/net/unix", "Num       RefCount Protocol Flags    Type St Inode Path\n" + m_unix_table);
        if (game.folder) {
            std::filesystem::create_directories(logs());
        }
    }
    std::filesystem::path logs() const { return root.path() / "logs"; }
    // Short waits keep the failing cases quick. Two of them show up in expected texts:
    // answer_within as "no greeting within 500 ms" and finish_within as "within 1 s". Fields not
    // named here, such as piece_length, keep the product's defaults.
    MangoHudSourceOptions options() const {
        return {.root = root.path(), .answer_within = 500ms, .finish_within = 1000ms, .follow_interval = 20ms};
    }
    // The stream is a temporary, so the text is flushed and the file closed before the call
    // returns; a fake's on_stop can write the log and then answer. The log folder has to exist by
    // then, since a stream that cannot open its file drops the text without an error. Passing
    // std::ios::app adds to the file instead of replacing it.
    void write_log(const std::string& name, const std::string& text, std::ios::openmode mode = std::ios::trunc) const {
        std::ofstream(logs() / name, std::ios::binary | std::ios::out | mode) << text;
    }

    test::TempDir root;

private:
    // Rows without the header line, kept between calls so that a further game adds to the table.
    std::string m_unix_table;
    std::size_t m_threads = 0;
    std::size_t m_descriptors = 0;
};

// Each case breaks one condition of a start and leaves the others met, so the error can come from
// that check alone. The texts are compared whole because they tell the user what to do next. In
// the third case the asked name "FakeGame.exe" still finds the process "fakegame", and the text
// repeats the name as it was asked.
TEST_F(MangoHudSourceTest, EachStartCheckHasItsOwnError) {
    const struct {
        const char* what;
        GameSetup game;
        const char* asked;
        std::string error;
    } cases[] = {
        {"not running",
         {},
         "othergame",
         "No running process is named \"othergame\". Start the game (with MangoHud, see `lorvane-cli launch`), check "
         "the name with `lorvane-cli scan_running_games`, then start the capture again."},
        {"no MangoHud",
         {.maps = "7f00-7f01 r-xp 0 08:01 12 /usr/lib/libvulkan.so.1\n"},
         "fakegame",
         "\"fakegame\" (pid 4242) is running without MangoHud, which Lorvane measures frames with on Linux. Quit the "
         "game and start it with `lorvane-cli launch -- COMMAND`, or for a Steam game put the line printed by "
         "`lorvane-cli launch-option` in its launch options, then start the capture again."},
        {"no control socket",
         {.socket = false},
         "FakeGame.exe",
         "MangoHud is loaded in \"FakeGame.exe\" (pid 4242) but its logging control is off (no control socket), so "
         "logging cannot be started from outside. Quit the game and start it with `lorvane-cli launch -- COMMAND`, or "
         "for a Steam game put the line printed by `lorvane-cli launch-option` in its launch options, then start the "
         "capture again."},
        {"no log folder set",
         {.environ = "HOME=/home/u\0MANGOHUD_CONFIG=control=mangohud-%p\0"s},
         "fakegame",
         "MangoHud in \"fakegame\" (pid 4242) has no log folder (output_folder is not set), so it would write no log. "
         "Quit the game and start it with `lorvane-cli launch -- COMMAND`, or for a Steam game put the line printed "
         "by `lorvane-cli launch-option` in its launch options, then start the capture again."},
        {"log folder missing",
         {.folder = false},
         "fakegame",
         "MangoHud in \"fakegame\" (pid 4242) writes its logs to /logs, which does not exist. Create that folder and "
         "start the capture again, or: Quit the game and start it with `lorvane-cli launch -- COMMAND`, or for a Steam "
         "game put the line printed "
         "by `lorvane-cli launch-option` in its launch options, then start the capture again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders go before each case: the links under proc could not be made again, and a
        // logs folder left by an earlier case would let "log folder missing" pass its check.
        std::filesystem::remove_all(root.path() / "proc");
        std::filesystem::remove_all(logs());
        // This fake listens and greets in every case, even in "no control socket". A start that
        // skipped a check would get through to it, and received() would show what was sent.
        test::FakeMangoHud mangohud({});
        make_game(c.game, mangohud.name());
        const auto source = start_capture(c.asked, options());
        ASSERT_FALSE(source.has_value());
        EXPECT_EQ(source.error(), c.error);
        EXPECT_EQ(mangohud.received(), "") << "nothing is sent to a game that failed a check";
    }
}

// Three ways a connection can fail after the /proc checks have passed: no greeting, nobody
// listening, and closed at once. The first two share one text; the third is told apart as a game
// that ended.
TEST_F(MangoHudSourceTest, AMangoHudThatDoesNotAnswer) {
    // Only the detail in brackets differs between the two cases, so the long advice is written
    // once.
    const auto no_answer = [](const std::string& detail) {
        return "MangoHud in \"fakegame\" (pid 4242) did not answer on its control socket (" + detail +
               "). It answers only while the game draws frames: bring a paused or minimised game to the front. "
               "Another program connected to it (another capture, mangoapp, a MangoHud control tool) also keeps it "
               "from answering; close that and start the capture again. MangoHud set up with read_cfg and control= "
               "together in MANGOHUD_CONFIG never answers: start the game with `lorvane-cli launch -- COMMAND`.";
    };
    {
        // Accepts the connection but sends no greeting, so the start has to give up by itself
        // after answer_within.
        test::FakeMangoHud silent({.greet = false});
        make_game({}, silent.name());
        const auto started = std::chrono::steady_clock::now();
        const auto source = start_capture("fakegame", options());
        ASSERT_FALSE(source.has_value());
        EXPECT_EQ(source.error(), no_answer("no greeting within 500 ms"));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the wait is bounded";
    }
    std::filesystem::remove_all(root.path() / "proc");
    // The table names a socket that nothing has bound. The start therefore passes the check for a
    // socket and fails at connecting, with ECONNREFUSED, which is 111 on Linux.
    make_game({}, "lorvane-nobody-listens-here");
    const auto refused = start_capture("fakegame", options());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), no_answer("connecting failed: Connection refused (os error 111)"));

    std::filesystem::remove_all(root.path() / "proc");
    // A connection closed before the greeting means the process went away, so the text must not
    // advise bringing a window to the front.
    test::FakeMangoHud ending({.close_at_once = true});
    make_game({}, ending.name());
    const auto ended = start_capture("fakegame", options());
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error(), "\"fakegame\" (pid 4242) ended before the capture could start.");
}

// 0.6.8: nothing on disk until the stop, then the whole log at once.
TEST_F(MangoHudSourceTest, ALogWrittenAtTheStop) {
    // Runs when the fake is told to stop logging. Returning true makes it report the log as
    // finished, so the files have to be written before the return.
    test::FakeMangoHud mangohud({.on_stop = [this] {
        write_log("fakegame_2026-01-02_10-11-12.csv", fixture("mangohud-0.6.8-vkcube.csv"));
        // The summary lies beside the log under nearly the same name. It holds no frame rows and
        // must not be taken for the capture's log.
        write_log("fakegame_2026-01-02_10-11-12_summary.csv", "0.1% Min FPS,1% Min FPS\n1,2\n");
        return true;
    }});
    make_game({}, mangohud.name());
    // It exists before the start, so it must be left out. Its 240 rows differ from the 342 of the
    // right log, which makes a mix-up visible in the count below.
    write_log("fakegame_2025-12-31_09-00-00.csv", fixture("mangohud-0.7-layout.csv")); // an earlier capture's
    auto source = start_capture("fakegame", options());
    ASSERT_TRUE(source.has_value()) << source.error();
    EXPECT_EQ((*source)->name(), "MangoHud");
    // Several follow intervals of 20 ms, so a follower has had its chance to look. With nothing on
    // disk, zero frames and no rate is the right answer, not an error.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ((*source)->frames_so_far(), 0U);
    EXPECT_EQ((*source)->recent_fps(), std::nullopt);
    const auto frames = (*source)->stop();
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->frame_times.size(), 342U);
    EXPECT_FLOAT_EQ(frames->frame_times.front(), 4.867F);
    ASSERT_TRUE(frames->duration_secs.has_value());
    EXPECT_NEAR(*frames->duration_secs, 1.814383026, 1e-6);
    // One start and one stop: the capture is shorter than the default piece length, so no joint
    // falls into it. A longer sleep above could change this text.
    EXPECT_EQ(mangohud.received(), ":logging=1;:logging=0;");
    // With the arrow on the result itself this resets the pointer inside it and so destroys the
    // source; (*source)-> would call a method of the source instead.
    source->reset();
    EXPECT_TRUE(std::filesystem::exists(logs() / "fakegame_2026-01-02_10-11-12.csv")) << "the user's log stays";
    // The fake notices the closed connection in its own time, so the count is polled for up to a
    // second before it is checked.
    for (int i = 0; i < 100 && mangohud.clients_gone() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(mangohud.clients_gone(), 1) << "the connection is closed";
}

// 0.6.9 and later: rows reach the disk as they come, and the count is live.
// A second capture ending in the same second appends a section to that file.
TEST_F(MangoHudSourceTest, ALogFollowedLiveAndAppended) {
    const std::string name = "fakegame_2026-01-02_10-11-12.csv";
    const std::string text = fixture("mangohud-0.7-layout.csv");
    // Cuts after the first line end past the middle. The +1 keeps that line end in the first half,
    // so the follower sees whole rows and the second half begins with a new one.
    const std::size_t half = text.find('\n', text.size() / 2) + 1;
    write_log(name, fixture("mangohud-0.8-layout-two-sections.csv")); // the earlier capture in that file
    // The greeting's version picks the way the log is read: for 0.7.2 it is followed while it
    // grows, not taken in pieces.
    test::FakeMangoHud mangohud({.version = "MangoHud v0.7.2",
                                 .on_start = [&] { write_log(name, text.substr(0, half), std::ios::app); },
                                 .on_stop =
                                     [&] {
                                         write_log(name, text.substr(half), std::ios::app);
                                         return true;
                                     }});
    make_game({}, mangohud.name());
    auto source = start_capture("fakegame", options());
    ASSERT_TRUE(source.has_value()) << source.error();
    // Waits up to two seconds for the follower's first read; a fixed sleep would be either slow or
    // flaky on a loaded machine.
    for (int i = 0; i < 200 && (*source)->frames_so_far() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const auto live = (*source)->frames_so_far();
    // The first half holds more than 100 of the section's 240 rows. Staying below 240 shows that
    // the count comes from the rows on disk so far.
    EXPECT_GT(live, 100U);
    EXPECT_LT(live, 240U);
    ASSERT_TRUE((*source)->recent_fps().has_value());
    EXPECT_GT(*(*source)->recent_fps(), 0.0);
    // The second half is written only during this call, so the stop has to read on after
    // MangoHud's answer instead of returning what the follower had.
    const auto frames = (*source)->stop();
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->frame_times.size(), 240U) << "the capture's own section only";
    EXPECT_FLOAT_EQ(frames->frame_times.front(), 7.99391F);
}

// Ends the fake game and waits up to two seconds until its one client is counted as gone, so that
// the stop that follows meets a connection already closed. The ASSERT leaves only this function; a
// test that must not go on after it wraps the call in ASSERT_NO_FATAL_FAILURE.
void end_game(test::FakeMangoHud& mangohud) {
    mangohud.end_game();
    for (int i = 0; i < 200 && mangohud.clients_gone() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(mangohud.clients_gone(), 1);
}

TEST_F(MangoHudSourceTest, TheGameEndsDuringTheCapture) {
    const std::string name = "fakegame_2026-01-02_10-11-12.csv";
    // 0.7: the rows written before the end are the answer, the last one cut short left out.
    {
        const std::string text = fixture("mangohud-0.7-layout.csv");
        // The appended "125.1,7.9" has neither its remaining columns nor a line end, as when a
        // game dies in the middle of a write. The 240 whole rows before it are what the stop must
        // return.
        test::FakeMangoHud mangohud(
            {.version = "MangoHud v0.7.2", .on_start = [&] { write_log(name, text + "125.1,7.9"); }});
        make_game({}, mangohud.name());
        auto source = start_capture("fakegame", options());
        ASSERT_TRUE(source.has_value()) << source.error();
        end_game(mangohud);
        const auto frames = (*source)->stop();
        ASSERT_TRUE(frames.has_value()) << frames.error();
        EXPECT_EQ(frames->frame_times.size(), 240U);
    }
    // The second half uses the same pid, and a log left from the first would hand it frames it
    // should not have.
    std::filesystem::remove_all(root.path() / "proc");
    std::filesystem::remove_all(logs());
    // 0.6.8 writes nothing when the game ends while logging.
    test::FakeMangoHud mangohud({});
    make_game({}, mangohud.name());
    auto source = start_capture("fakegame", options());
    ASSERT_TRUE(source.has_value()) << source.error();
    end_game(mangohud);
    const auto frames = (*source)->stop();
    ASSERT_FALSE(frames.has_value());
    // The version in the text is the one the fake greets with by default, so a new default there
    // changes this text.
    EXPECT_EQ(frames.error(),
              "\"fakegame\" ended during the capture and its MangoHud (MangoHud v0.6.8) left no frames: this version "
              "writes its log only when logging stops, and the game ended before the first piece of the capture was "
              "written (every few seconds). Capture a little longer before closing the game (MangoHud 0.6.9 and later "
              "keep every frame of a game that ends).");
}

// Returning false keeps the fake from reporting the end of logging, and no file is written either.
// The stop waits out finish_within (1000 ms, shown as "1 s") and then has nothing to return, which
// makes it an error and not an empty capture.
TEST_F(MangoHudSourceTest, NoFinishInTime) {
    test::FakeMangoHud mangohud({.on_stop = [] { return false; }});
    make_game({}, mangohud.name());
    auto source = start_capture("fakegame", options());
    ASSERT_TRUE(source.has_value()) << source.error();
    const auto started = std::chrono::steady_clock::now();
    const auto frames = (*source)->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_FALSE(frames.has_value());
    EXPECT_EQ(frames.error(), "MangoHud (MangoHud v0.6.8) in \"fakegame\" did not finish its log within 1 s and no "
                              "frames were written. It works only while the game draws frames: bring a paused or "
                              "minimised game to the front and try again.");
}

// A capture of a log's frames and `analyze` of that log answer the same figures.
TEST_F(MangoHudSourceTest, AnalyzeEqualsACaptureOfTheSameFrames) {
    // The fixtures differ in layout, and one holds two sections. Every one is served by a fake of
    // the default version that writes it at the stop, so the capture's path through the log folder
    // is set against reading the file directly.
    for (const char* name : {"mangohud-0.6.8-vkcube.csv", "mangohud-0.6.8-glxgears.csv", "mangohud-0.7-layout.csv",
                             "mangohud-0.8-layout-two-sections.csv"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(root.path() / "proc");
        std::filesystem::remove_all(logs());
        test::FakeMangoHud mangohud({.on_stop = [&] {
            write_log("fakegame_2026-01-02_10-11-12.csv", fixture(name));
            return true;
        }});
        make_game({}, mangohud.name());
        auto source = start_capture("fakegame", options());
        ASSERT_TRUE(source.has_value()) << source.error();
        auto frames = (*source)->stop();
        ASSERT_TRUE(frames.has_value()) << frames.error();
        // Both sides are given the same game name, so only the frames and the duration can make
        // the two results differ.
        const auto captured = compute_fps_stats("fakegame", frames->frame_times, frames->duration_secs.value_or(-1));
        const auto analyzed = analyze_capture_file(test::fixtures_dir() / "capture" / name, "fakegame");
        ASSERT_TRUE(analyzed.has_value()) << analyzed.error();
        EXPECT_EQ(captured, analyzed->stats);
        EXPECT_EQ(analyzed->sampled, std::nullopt);
    }
}

// The source leaves its scope without a stop(). Its end must still send :logging=0;, or the game
// would go on logging with no capture to read it.
TEST_F(MangoHudSourceTest, AnUnstoppedSourceStopsLoggingAsItEnds) {
    test::FakeMangoHud mangohud({});
    make_game({}, mangohud.name());
    {
        auto source = start_capture("fakegame", options());
        ASSERT_TRUE(source.has_value()) << source.error();
    }
    // The fake reads its socket in its own time, so the text is polled for up to a second; the
    // check after the loop then reports what did arrive.
    for (int i = 0; i < 100 && mangohud.received() != ":logging=1;:logging=0;"; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(mangohud.received(), ":logging=1;:logging=0;");
}

// The game's config file is outside input: a device, a FIFO or a huge file is
// refused at once with its name, never waited on or read to its end; a link to
// a real config is followed, as MangoHud follows it.
TEST_F(MangoHudSourceTest, TheGamesConfigFileIsReadWithinBounds) {
    const auto cfg = root.path() / "cfg";
    std::filesystem::create_directories(cfg);
    // A read of /dev/zero has no end, so it must be turned down by its file type; a size limit
    // checked from the file's status would not catch it.
    std::filesystem::create_symlink("/dev/zero", cfg / "zero");
    // Opening a FIFO for reading blocks until someone opens it for writing, and here nobody does.
    ASSERT_EQ(::mkfifo((cfg / "fifo").c_str(), 0600), 0);
    // One byte more than 1 MiB (1,048,577 bytes), the smallest size that must be refused.
    root.write(cfg / "big", std::string(std::size_t{1024} * 1024 + 1, '#'));
    root.write(cfg / "good", "control=mangohud-%p\noutput_folder=/logs\n");
    // The link's own type is not what counts: its target is a regular file within the limit, so it
    // is accepted.
    std::filesystem::create_symlink(cfg / "good", cfg / "link");
    const struct {
        const char* file;
        const char* reason; // empty: accepted
    } cases[] = {{"/cfg/zero", "it is not a regular file"},
                 {"/cfg/fifo", "it is not a regular file"},
                 {"/cfg/big", "it is larger than 1 MiB"},
                 {"/cfg/link", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove_all(root.path() / "proc");
        test::FakeMangoHud mangohud({});
        // The settings come through MANGOHUD_CONFIGFILE here, not MANGOHUD_CONFIG. The path is
        // meant inside the fixture root, so /cfg/zero is the link made above. The last NUL ends
        // the entry as in a real environ.
        make_game({.environ = "HOME=/home/u\0MANGOHUD_CONFIGFILE="s + c.file + '\0'}, mangohud.name());
        const auto started = std::chrono::steady_clock::now();
        auto source = start_capture("fakegame", options());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        if (std::string_view(c.reason).empty()) {
            // The accepted case really starts logging, so the check below that nothing was
            // received does not apply to it. Its source ends with this turn of the loop.
            ASSERT_TRUE(source.has_value()) << source.error();
            continue;
        }
        ASSERT_FALSE(source.has_value());
        EXPECT_EQ(source.error(),
                  "MangoHud in \"fakegame\" (pid 4242) reads its settings from "s + c.file +
                      ", which Lorvane does not read: " + c.reason +
                      ". Point MANGOHUD_CONFIGFILE at a MangoHud.conf (a regular file of at most 1 MiB), or: Quit the "
                      "game and start it with `lorvane-cli launch -- COMMAND`, or for a Steam game put the line "
                      "printed by `lorvane-cli launch-option` in its launch options, then start the capture again.");
        EXPECT_EQ(mangohud.received(), "");
    }
}

// A header and rows of 5 ms (0.6.8's microseconds) with their elapsed clock, from `first`.
std::string log_068(int rows, int first = 0) {
    // The frame time is in microseconds (5000) and the clock in nanoseconds. The row of index i
    // ends at (i + 1) x 5 ms, so first = 0 begins at 5 ms and first = 20 at 105 ms. With no rows
    // the result is the header alone, which other tests fill with rows of their own.
    std::string text = "os,cpu,gpu,ram,kernel,driver,cpuscheduler\nLinux,cpu,gpu,1,6,d,s\n"
                       "fps,frametime,cpu_load,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,gpu_mem_clock,gpu_vram_used,"
                       "gpu_power,ram_used,elapsed\n";
    for (int i = first; i < first + rows; ++i) {
        // The product needs 64 bits: with 6000 rows, as one test asks, the clock reaches
        // 30,000,000,000.
        text += "200,5000,1,0,0,0,0,0,0,0,1," + std::to_string(std::int64_t{5'000'000} * (i + 1)) + "\n";
    }
    return text;
}

// Looks for a part of a warning, so the tests do not depend on the numbers and advice around it.
bool contains(const std::vector<std::string>& warnings, std::string_view part) {
    return std::ranges::any_of(warnings, [part](const std::string& w) { return w.contains(part); });
}

// The border lies between 0.6.8 and 0.6.9. A packager's suffix ("-1") does not disturb the
// reading, and a greeting without a full version counts as written at the stop.
TEST(MangoHudVersion, OnlyLogsWrittenAtTheStopAreTakenInPieces) {
    const struct {
        const char* greeting;
        bool at_stop;
    } cases[] = {{"MangoHud v0.6.8", true},  {"MangoHud v0.6.7-1", true}, {"MangoHud v0.6.9", false},
                 {"MangoHud v0.7.2", false}, {"MangoHud v1.0.0", false},  {"MangoHud", true},
                 {"MangoHud v0.6", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(writes_log_at_stop(c.greeting), c.at_stop) << c.greeting;
    }
}

// 0.6.8 writes a log only at its stop: the capture is logged in pieces, each
// ended and the next started with one write, and joined. The first row of a
// piece after a joint that comes late on MangoHud's clock says frames went
// unlogged there: they count in the duration and, past one a joint, in a warning.
TEST_F(MangoHudSourceTest, PiecesOfA068LogAreJoined) {
    // The fake writes 10 rows for each piece, so the frames, the duration and the commands sent
    // can all be worked out from the number of pieces it ended.
    const struct {
        const char* what;
        int first_row; // the first row's clock: (first_row + 1) x 5 ms after its piece's start
        double unlogged_per_joint_secs;
        bool warned;
    } cases[] = {{"logged again at the next frame", 0, 0.0, false}, {"logged again 100 ms later", 20, 0.1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root.path() / "proc");
        std::filesystem::remove_all(logs());
        // Counted in the fake's callback while the test waits on its own thread, so it has to be
        // atomic.
        std::atomic<int> pieces{0};
        test::FakeMangoHud mangohud({.on_stop = [&] {
            const int n = pieces++;
            // Each piece gets a file of its own whose name sorts after the one before, so the
            // pieces keep their order: n = 0 ends in 10-10-10 and n = 61 in 10-11-11.
            write_log("fakegame_2026-01-02_10-" + std::to_string(10 + n / 60) + "-" + std::to_string(10 + n % 60) +
                          ".csv",
                      log_068(10, c.first_row));
            return true;
        }});
        make_game({}, mangohud.name());
        auto opts = options();
        // Ten rows of 5 ms fill a piece of this length exactly. Longer logs would look like rows
        // from before the piece.
        opts.piece_length = 50ms;
        auto source = start_capture("fakegame", opts);
        ASSERT_TRUE(source.has_value()) << source.error();
        // Thirty frames mean that three pieces were joined while the capture was still running.
        for (int i = 0; i < 200 && (*source)->frames_so_far() < 30; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_GE((*source)->frames_so_far(), 30U) << "live figures as pieces are joined";
        EXPECT_TRUE((*source)->recent_fps().has_value());
        EXPECT_FALSE((*source)->game_exited());
        const auto frames = (*source)->stop();
        ASSERT_TRUE(frames.has_value()) << frames.error();
        // Read after the stop, so it includes the last piece, the one the stop itself ended.
        const int n = pieces;
        EXPECT_EQ(frames->frame_times.size(), static_cast<std::size_t>(10 * n));
        ASSERT_TRUE(frames->duration_secs.has_value());
        // Each piece adds 10 x 5 ms. When the first row's clock stands at 105 ms, 5 ms are the
        // row's own frame and 100 ms went unlogged. The first piece's delay is not at a joint,
        // hence n - 1: four pieces give 0.05 x 4 + 0.1 x 3 = 0.5 s.
        EXPECT_NEAR(*frames->duration_secs, 0.05 * n + c.unlogged_per_joint_secs * (n - 1), 1e-6);
        // In the second case 100 ms at 5 ms a frame is about 20 frames lost at a joint, well past
        // the one that passes without a warning.
        EXPECT_EQ(contains(frames->warnings, "between them were not logged"), c.warned)
            << ::testing::PrintToString(frames->warnings);
        // Builds the commands for n pieces: the start, a stop and a start for each of the n - 1
        // joints, and the last stop. A missing restart or a doubled stop shows up as a different
        // text.
        std::string expected = ":logging=1;";
        for (int i = 1; i < n; ++i) {
            expected += ":logging=0;:logging=1;";
        }
        EXPECT_EQ(mangohud.received(), expected + ":logging=0;");
    }
}

// The stop comes the moment a piece ends (a capture as long as a piece): the piece
// being read is still read whole, not cut short by the stop and lost.
TEST_F(MangoHudSourceTest, AStopAsAPieceEndsKeepsThatPiece) {
    // Enough rows that reading them takes a while after the answer, each of 1 µs so that
    // they fit in the piece's time.
    std::string many = log_068(0);
    // The clock goes up by 1000 ns a row, so the last of the 20,000 rows stands at 20 ms, within
    // the 50 ms piece.
    for (int i = 1; i <= 20'000; ++i) {
        many += "1000000,1,1,0,0,0,0,0,0,0,1," + std::to_string(i * 1000) + "\n";
    }
    // Set from the fake's callback as the first piece ends, so that the test can call stop() at
    // that moment and not after some guessed sleep.
    std::promise<void> restarted;
    std::atomic<int> pieces{0};
    test::FakeMangoHud mangohud({.on_stop = [&] {
        const int n = pieces++;
        // Only the first piece is large. Those after it hold one row each, which makes it easy to
        // tell from the total whether the large one survived.
        write_log("fakegame_2026-01-02_10-11-" + std::to_string(10 + n) + ".csv", n == 0 ? many : log_068(1));
        if (n == 0) {
            restarted.set_value();
        }
        return true;
    }});
    make_game({}, mangohud.name());
    auto opts = options();
    opts.piece_length = 50ms;
    opts.max_frames_per_second = 100'000;
    auto source = start_capture("fakegame", opts);
    ASSERT_TRUE(source.has_value()) << source.error();
    // The time limit turns a joint that does not come into a failed test instead of one that
    // hangs.
    ASSERT_EQ(restarted.get_future().wait_for(10s), std::future_status::ready);
    const auto frames = (*source)->stop();
    ASSERT_TRUE(frames.has_value()) << frames.error();
    // With two pieces this is 20,001. Had the stop cut the first piece's reading short, the total
    // would fall far below that.
    EXPECT_EQ(frames->frame_times.size(), std::size_t{20'000} + std::size_t(pieces - 1))
        << ::testing::PrintToString(frames->warnings);
}

// A 0.6.8 game that exits takes only the piece it was logging along.
TEST_F(MangoHudSourceTest, AGameThatEndsKeepsThePiecesBeforeIt) {
    std::atomic<int> pieces{0};
    test::FakeMangoHud mangohud({.on_stop = [&] {
        write_log("fakegame_2026-01-02_10-11-" + std::to_string(10 + pieces++) + ".csv", log_068(10));
        return true;
    }});
    make_game({}, mangohud.name());
    auto opts = options();
    opts.piece_length = 50ms;
    auto source = start_capture("fakegame", opts);
    ASSERT_TRUE(source.has_value()) << source.error();
    // Twenty frames are two joined pieces, so there is something to keep when the game ends.
    for (int i = 0; i < 200 && (*source)->frames_so_far() < 20; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NO_FATAL_FAILURE(end_game(mangohud));
    // The source has to notice the end by itself, before stop() is called; that is how a capture
    // can end without the user's command.
    for (int i = 0; i < 200 && !(*source)->game_exited(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE((*source)->game_exited());
    const auto frames = (*source)->stop();
    ASSERT_TRUE(frames.has_value()) << frames.error();
    // The fake counts a piece only when it is told to stop one, so the piece being logged when the
    // game ended is not in this number, and its rows are not expected.
    EXPECT_EQ(frames->frame_times.size(), static_cast<std::size_t>(10 * pieces));
    EXPECT_GE(frames->frame_times.size(), 20U);
    EXPECT_TRUE(contains(frames->warnings, "the game exited during the capture, so the capture's last"))
        << ::testing::PrintToString(frames->warnings);
}

// A log sparse to 1 TiB, made while the follower runs or at the stop: neither
// reads more than the capture's cap, and the stop says the rest was cut.
TEST_F(MangoHudSourceTest, ASparseTebibyteLogIsCutAtTheCap) {
    const auto log = logs() / "fakegame_2026-01-02_10-11-12.csv";
    const auto make_sparse = [&] {
        // The 100 real rows come first. Stretching the file to 2^40 bytes then adds a hole that
        // reads as NUL bytes and takes up almost no disk.
        write_log(log.filename().string(), log_068(100));
        std::filesystem::resize_file(log, std::uintmax_t{1} << 40);
    };
    for (const bool at_start : {true, false}) {
        SCOPED_TRACE(at_start ? "made at the start" : "made at the stop");
        std::filesystem::remove_all(root.path() / "proc");
        std::filesystem::remove_all(logs());
        test::FakeMangoHud mangohud({.on_start =
                                         [&] {
                                             if (at_start) {
                                                 make_sparse();
                                             }
                                         },
                                     .on_stop =
                                         [&] {
                                             if (!at_start) {
                                                 make_sparse();
                                             }
                                             return true;
                                         }});
        make_game({}, mangohud.name());
        auto source = start_capture("fakegame", options());
        ASSERT_TRUE(source.has_value()) << source.error();
        // Fifteen follow intervals, so in the first case the follower has already met the huge
        // file before the stop does.
        std::this_thread::sleep_for(300ms);
        const auto started = std::chrono::steady_clock::now();
        const auto frames = (*source)->stop();
        const auto took = std::chrono::steady_clock::now() - started;
        // A stop that read the hole to its end would take far longer than this, so the bound shows
        // that the cap was applied.
        EXPECT_LT(took, 5s);
        std::printf("stop of a 1 TiB sparse log %s: %.3f s\n", at_start ? "made at the start" : "made at the stop",
                    std::chrono::duration<double>(took).count());
        ASSERT_TRUE(frames.has_value()) << frames.error();
        // The real rows lie at the start, before the cap. The NUL bytes after them must not be
        // counted as frames or make the log unreadable.
        EXPECT_EQ(frames->frame_times.size(), 100U);
        EXPECT_TRUE(contains(frames->warnings, "the frames after that were cut"))
            << ::testing::PrintToString(frames->warnings);
    }
}

// Rows far shorter than MangoHud's: the frames a capture holds are bounded too.
TEST_F(MangoHudSourceTest, TinyRowsAreCutAtTheFrameCap) {
    // At six bytes a row, 400,000 rows are only about 2.4 MB, so a limit on bytes alone would let
    // many frames through. The header has just the two columns, without the lines about the
    // system.
    test::FakeMangoHud mangohud({.on_stop = [this] {
        std::string rows = "fps,frametime\n";
        for (int i = 0; i < 400'000; ++i) {
            rows += "100,1\n";
        }
        write_log("fakegame_2026-01-02_10-11-12.csv", rows);
        return true;
    }});
    make_game({}, mangohud.name());
    // Timed from before the start to after the stop, so this is no shorter than the capture's own
    // length and the upper bound below is not too tight.
    const auto started = std::chrono::steady_clock::now();
    auto source = start_capture("fakegame", options());
    ASSERT_TRUE(source.has_value()) << source.error();
    const auto frames = (*source)->stop();
    const double captured = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(frames.has_value()) << frames.error();
    // The frames allowed are 20,000 a second with five seconds on top: a capture of 0.5 s may hold
    // (0.5 + 5) x 20,000 = 110,000 of the 400,000 rows. The lower bound on the next line shows
    // that the cut does not come much too early.
    EXPECT_LE(static_cast<double>(frames->frame_times.size()), (captured + 5) * 20000);
    EXPECT_GT(frames->frame_times.size(), 100'000U);
    EXPECT_TRUE(contains(frames->warnings, "the frames after that were cut"))
        << ::testing::PrintToString(frames->warnings);
}

// A writer that keeps growing a log at about 400 MB/s: rows, then a hole, every
// 10 ms, so the disk holds little of it. Killed with the object.
class GrowingLog {
public:
    // The child process does the writing, so the log grows at its own pace whatever the test's
    // threads are doing. The file is created before the fork, so a failure is thrown in the test
    // and the file exists once the constructor returns.
    explicit GrowingLog(const std::filesystem::path& path) {
        std::string rows;
        for (int i = 0; i < 2000; ++i) {
            rows += "200,5000,1,0,0,0,0,0,0,0,1,1000\n";
        }
        // Both texts are built before the fork. The test has other threads running, and one of
        // them could hold the allocator's lock at that moment, which the child would then wait for
        // without end.
        const std::string head = log_068(0);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw std::runtime_error("cannot create the growing log");
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            (void)::write(fd, head.data(), head.size());
            off_t at = static_cast<off_t>(head.size());
            constexpr off_t step = off_t{4} * 1024 * 1024; // 100 steps a second: 400 MB/s
            // The loop ends after about 30 s (3000 x 10 ms), so the writer does not run on for
            // good.
            for (int i = 0; i < 3000; ++i) {
                (void)::pwrite(fd, rows.data(), rows.size(), at);
                // The next block begins a whole step on, and the file is then stretched to that
                // point. Each step thus holds 2000 rows of 32 bytes, 64,000 in all, and the rest
                // of its 4 MiB is a hole.
                at += step;
                (void)::ftruncate(fd, at);
                const timespec pause{0, 10'000'000};
                ::nanosleep(&pause, nullptr);
            }
            ::_exit(0);
        }
        ::close(fd);
    }
    ~GrowingLog() {
        ::kill(m_pid, SIGKILL);
        (void)::waitpid(m_pid, nullptr, 0);
    }
    // A copy would kill and wait for the same child a second time.
    GrowingLog(const GrowingLog&) = delete;
    GrowingLog& operator=(const GrowingLog&) = delete;

private:
    pid_t m_pid = -1;
};

TEST_F(MangoHudSourceTest, ALogThatKeepsGrowingIsReadToTheCap) {
    const auto log = logs() / "fakegame_2026-01-02_10-11-12.csv";
    // Declared before the fake because the fake's callback fills it: locals end in reverse order,
    // so the writer is still there for as long as the callback can run.
    std::optional<GrowingLog> writer;
    test::FakeMangoHud mangohud({.on_start = [&] { writer.emplace(log); }});
    make_game({}, mangohud.name());
    auto source = start_capture("fakegame", options());
    ASSERT_TRUE(source.has_value()) << source.error();
    // By now the log has grown by about 100 steps, some 200,000 rows, so the bound of 30,000 below
    // can hold only if most of them were left unread.
    std::this_thread::sleep_for(1s);
    const auto started = std::chrono::steady_clock::now();
    const auto frames = (*source)->stop();
    const auto took = std::chrono::steady_clock::now() - started;
    // Taken while the writer is still running, for the printed figure only. The writer is ended
    // right after it, before the checks.
    const auto size = std::filesystem::file_size(log);
    writer.reset();
    EXPECT_LT(took, 5s);
    std::printf("stop of a log growing at 400 MB/s (%.0f MB by then): %.3f s\n", static_cast<double>(size) / 1e6,
                std::chrono::duration<double>(took).count());
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_GT(frames->frame_times.size(), 0U);
    // 2,000 rows a 4 MiB step; the cap of a capture of a few seconds holds a handful of steps.
    EXPECT_LT(frames->frame_times.size(), 30000U) << "no more of the log than the cap";
    EXPECT_TRUE(contains(frames->warnings, "the frames after that were cut"))
        << ::testing::PrintToString(frames->warnings);
}

// A cancel (a signal, the program closing) ends the wait for MangoHud's
// answer and a long read alike; the frames read so far come back, with a warning.
TEST_F(MangoHudSourceTest, ACancelEndsEveryWaitOfTheStop) {
    const auto log = logs() / "fakegame_2026-01-02_10-11-12.csv";
    const struct {
        const char* what;
        // False leaves the stop waiting for the answer; true lets it go on to the long read, so
        // the cancel meets it in a different place in each case.
        bool answers;
    } cases[] = {{"waiting for LoggingFinished", false}, {"reading a 1 TiB log", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root.path() / "proc");
        std::filesystem::remove_all(logs());
        // Rows while logging (0.7), then, at the stop, a tebibyte of nothing.
        test::FakeMangoHud mangohud({.version = "MangoHud v0.7.2",
                                     .on_start = [&] { write_log(log.filename().string(), log_068(50)); },
                                     .on_stop =
                                         [&] {
                                             std::filesystem::resize_file(log, std::uintmax_t{1} << 40);
                                             return c.answers;
                                         }});
        make_game({}, mangohud.name());
        auto opts = options();
        // Far longer than the test allows, so only the cancel can end the wait in time.
        opts.finish_within = 30s;
        opts.max_log_bytes_per_second = std::uint64_t{1} << 40; // no cap to stop the read
        auto source = start_capture("fakegame", opts);
        ASSERT_TRUE(source.has_value()) << source.error();
        // The frames that must survive the cancel have to be read before the stop begins; all 50
        // are waited for.
        for (int i = 0; i < 200 && (*source)->frames_so_far() < 50; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        std::stop_source cancel;
        // The cancel comes from a second thread because stop() blocks this one. The thread is
        // declared after the stop source it uses, so it is joined before that source is destroyed.
        std::jthread canceller([&cancel] {
            std::this_thread::sleep_for(500ms);
            cancel.request_stop();
        });
        const auto started = std::chrono::steady_clock::now();
        const auto frames = (*source)->stop(cancel.get_token());
        // The 500 ms before the cancel and the 2 s allowed after it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << "within 2 s of the cancel";
        ASSERT_TRUE(frames.has_value()) << frames.error();
        EXPECT_EQ(frames->frame_times.size(), 50U);
        EXPECT_TRUE(contains(frames->warnings, "the capture was interrupted"))
            << ::testing::PrintToString(frames->warnings);
    }
}

// MangoHud still logging for an earlier capture that was killed: its section
// holds that run's rows before ours; only the capture's own length is kept.
TEST_F(MangoHudSourceTest, RowsOfAnEarlierLoggingRunAreLeftOut) {
    test::FakeMangoHud mangohud({.on_stop = [this] {
        write_log("fakegame_2026-01-02_10-11-12.csv", log_068(6000)); // 30 s of 5 ms frames
        return true;
    }});
    make_game({}, mangohud.name());
    auto source = start_capture("fakegame", options());
    ASSERT_TRUE(source.has_value()) << source.error();
    std::this_thread::sleep_for(300ms);
    const auto started = std::chrono::steady_clock::now();
    const auto frames = (*source)->stop();
    // The 0.3 adds the sleep that lies before the measured stop, so the figure covers the whole
    // capture.
    const double captured = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() + 0.3;
    ASSERT_TRUE(frames.has_value()) << frames.error();
    // The 300 ms sleep alone covers 60 rows of 5 ms, so this fails if too much is thrown away as
    // the earlier run's. The bound below it, 1200 rows, is 6 s of the 30 s in the file.
    EXPECT_GT(frames->frame_times.size(), 50U);
    EXPECT_LT(frames->frame_times.size(), 1200U) << "at most the capture's own seconds of rows";
    ASSERT_TRUE(frames->duration_secs.has_value());
    EXPECT_LT(*frames->duration_secs, captured + 2.0);
    EXPECT_TRUE(contains(frames->warnings, "MangoHud was already logging"))
        << ::testing::PrintToString(frames->warnings);
}

// 0.6.9 on, MangoHud already logging into a file when the capture starts: the
// capture's rows continue that file's section without a header of their own.
TEST_F(MangoHudSourceTest, RowsJoiningALogAlreadyBeingWritten) {
    const std::string name = "fakegame_2026-01-02_10-11-12.csv";
    test::FakeMangoHud mangohud({.version = "MangoHud v0.7.2", .on_stop = [&] {
                                     // These rows carry on where the 40 already in the file end:
                                     // their clock runs from 205 ms to 325 ms.
                                     const std::string rows = log_068(25, 40);
                                     // "elapsed\n" ends the header and is eight characters long,
                                     // so the cut leaves only rows. With the header left in, they
                                     // would begin a section of their own and the test would check
                                     // something else.
                                     write_log(name, rows.substr(rows.find("elapsed\n") + 8), std::ios::app);
                                     return true;
                                 }});
    make_game({}, mangohud.name());
    // Written after make_game, which makes the folder, and before the start, so the source finds
    // the file with 40 rows that are not its own.
    write_log(name, log_068(40));
    auto source = start_capture("fakegame", options());
    ASSERT_TRUE(source.has_value()) << source.error();
    const auto frames = (*source)->stop();
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->frame_times.size(), 25U) << "the rows written since the capture started";
    ASSERT_TRUE(frames->duration_secs.has_value());
    // 25 rows of 5 ms. The 200 ms on the clock before them belong to the earlier rows and must not
    // be counted.
    EXPECT_NEAR(*frames->duration_secs, 0.125, 1e-9);
    EXPECT_EQ(frames->warnings, std::vector<std::string>{});
}

// The game's own log folder may be a link (the user's choice); a log in it
// that is a link is not MangoHud's and is never read.
TEST_F(MangoHudSourceTest, ALinkedFolderIsReadButLinkedLogsAreNot) {
    const auto elsewhere = root.path() / "elsewhere";
    std::filesystem::create_directories(root.path() / "real-logs");
    std::filesystem::create_directories(elsewhere);
    test::FakeMangoHud mangohud({.on_stop = [&] {
        write_log("fakegame_2026-01-02_10-11-12.csv", fixture("mangohud-0.6.8-vkcube.csv"));
        // Seven rows, so reading this log instead of the real one, or as well, would change the
        // 342 expected below.
        root.write(elsewhere / "secret.csv", log_068(7));
        // The name is one second later than the real log's, so a reader that went by names alone
        // would take it for the capture's newest log.
        std::filesystem::create_symlink(elsewhere / "secret.csv", logs() / "fakegame_2026-01-02_10-11-13.csv");
        return true;
    }});
    // The folder must not be made here, because the link created on the next line takes its name.
    make_game({.folder = false}, mangohud.name());
    std::filesystem::create_directory_symlink(root.path() / "real-logs", logs());
    auto source = start_capture("fakegame", options());
    ASSERT_TRUE(source.has_value()) << source.error();
    const auto frames = (*source)->stop();
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->frame_times.size(), 342U);
}

// A start that fails leaves the running capture running, for each of
// MangoHud's failure points, through Capturer as the commands use it.
class MangoHudReplaceTest : public MangoHudSourceTest {
protected:
    // The callback adds to the fixture's list through this, so the Capturer has to end before the
    // test object does; as a local of the test body it does.
    Capturer capturer() {
        return Capturer({.start_source = mangohud_source(options()),
                         .on_finished = [this](const FinishedCapture& capture) { finished.push_back(capture); }});
    }
    std::vector<FinishedCapture> finished;
};

TEST_F(MangoHudReplaceTest, AnotherGameThatNeverGreetsLeavesTheCaptureRunning) {
    test::FakeMangoHud first({.on_stop = [this] {
        write_log("fakegame_2026-01-02_10-11-12.csv", fixture("mangohud-0.6.8-vkcube.csv"));
        return true;
    }});
    test::FakeMangoHud silent({.greet = false});
    make_game({}, first.name());
    // The second game needs its own pid and inode: with those of the first, its folder and links
    // would clash and both names would lead to one socket.
    make_game({.exe = "/usr/games/othergame"}, silent.name(), game_pid + 1, socket_inode + 1);
    auto fps = capturer();
    ASSERT_TRUE(fps.start("fakegame").has_value());
    // The new game has to greet before the running capture is ended. Ending the old one first
    // would lose it to a start that then fails.
    const auto replaced = fps.start("othergame");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_TRUE(replaced.error().contains("did not answer on its control socket (no greeting within 500 ms)"));
    EXPECT_TRUE(fps.is_running());
    EXPECT_EQ(first.received(), ":logging=1;") << "the running capture was not touched";
    const auto stats = fps.stop();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    // The first game's log still comes back whole after the failed start, through the same
    // Capturer.
    EXPECT_EQ(stats->total_frames, 342U);
}

// The same game serves one client: the new capture takes over the running
// capture's connection, so a game that would not greet again still starts.
TEST_F(MangoHudReplaceTest, TheSameGameHandsItsConnectionOver) {
    // Numbers the log files, ...-10.csv and then ...-11.csv, so the second capture has a log of
    // its own and does not overwrite the first one's.
    int stops = 0;
    test::FakeMangoHud mangohud({.greet_again = false, .on_stop = [&] {
                                     write_log("fakegame_2026-01-02_10-11-1" + std::to_string(stops++) + ".csv",
                                               fixture("mangohud-0.6.8-vkcube.csv"));
                                     return true;
                                 }});
    make_game({}, mangohud.name());
    auto fps = capturer();
    ASSERT_TRUE(fps.start("fakegame").has_value());
    const auto replaced = fps.start("fakegame");
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_TRUE(fps.is_running());
    // Checked before the stop below: the replaced capture has already been handed on by the time
    // the second start returns.
    ASSERT_EQ(finished.size(), 1U);
    EXPECT_EQ(finished.front().frame_times.size(), 342U) << "the first capture's frames are kept";
    EXPECT_EQ(mangohud.clients_gone(), 0) << "one connection serves both";
    const auto stats = fps.stop();
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_EQ(stats->total_frames, 342U) << "the second capture reads its own log";
    // Two full runs in order on one connection. The first is stopped before the second starts, or
    // the rows of both would share one log.
    EXPECT_EQ(mangohud.received(), ":logging=1;:logging=0;:logging=1;:logging=0;");
}

} // namespace
} // namespace lorvane::fps_monitor
