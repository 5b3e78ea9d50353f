// The capture life cycle against a fake PresentMon: what is launched, when a
// start fails, and that stop, replace and destruction end the child.
#include "fake_presentmon.hpp"

#include "common/fs.hpp"
#include "common/log.hpp"
#include "frames/frame_source.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;

// The ETW session name each capture gets: lorvane_ and its private folder's name.
std::string session_of(const LaunchRequest& request) {
    // These expectations do not stop the test, but at() throws when the arguments are too few.
    EXPECT_GE(request.args.size(), 2u);
    EXPECT_EQ(request.args.at(0), "-session_name");
    EXPECT_TRUE(request.args.at(1).starts_with("lorvane_")) << request.args.at(1);
    return request.args.at(1);
}

// The arguments expected of the second launch, the one that ends a capture by its session name.
std::vector<std::string> terminate_args(const std::string& session) {
    return {"-session_name", session, "-terminate_existing_session"};
}

// Gives each test its own folder, fake and list of finished captures. The Capturer is a local of
// the test body, so it is destroyed, and its child ended, while the members its callbacks use
// still exist.
class CapturerTest : public ::testing::Test {
protected:
    // Short times keep the tests quick. The 300 ms of stop_grace also appears in the warning text
    // that StopEndsTheChildCleanlyOrByForce expects, so the two must change together.
    PresentMonOptions presentmon(const std::filesystem::path& program_dir) {
        return {.program_dir = program_dir,
                .capture_root = captures(),
                .launch = fake.launcher(),
                .poll_interval = 10ms,
                .early_exit_window = 10ms,
                .stop_grace = 300ms};
    }
    // The callback holds `this`, so a Capturer built from these options must not outlive the
    // fixture.
    CaptureOptions options() {
        return {.start_source = presentmon_source(presentmon(dir.path())),
                .on_finished = [this](const FinishedCapture& c) { finished.push_back(c); }};
    }
    // Only the file's presence matters: launches go to the fake, which does not need a real
    // program.
    void install_presentmon() { dir.write("bin/PresentMon.exe", "stand-in"); }
    std::filesystem::path captures() const { return dir.path() / "captures"; }
    // The root folder may stay behind, but it must be empty; a root that was never created counts
    // as well.
    bool no_capture_folder_left() const {
        return !std::filesystem::exists(captures()) || std::filesystem::is_empty(captures());
    }

    lorvane::test::TempDir dir;
    test::FakePresentMon fake;
    std::vector<FinishedCapture> finished;
};

TEST_F(CapturerTest, NotFoundLaunchesNothing) {
    // Three near misses are laid out: a wrong letter case, a longer name, and a folder with
    // exactly the right name. None may be taken for the program.
    dir.write("bin/presentmon.exe", "wrong case");
    if (std::filesystem::exists(dir.path() / "bin" / "PresentMon.exe")) {
        // A case-insensitive file system (Windows): there the name is PresentMon.exe itself.
        std::filesystem::remove(dir.path() / "bin" / "presentmon.exe");
    }
    dir.write("PresentMon.exe.bak", "");
    std::filesystem::create_directories(dir.path() / "PresentMon.exe"); // not a program
    Capturer capturer(options());
    EXPECT_EQ(capturer.start("g.exe"), std::unexpected(std::string(presentmon_not_found_text)));
    EXPECT_FALSE(capturer.is_running());
    // The search has to fail before the launcher is reached, so the fake has no request on record.
    EXPECT_TRUE(fake.requests.empty());
}

TEST_F(CapturerTest, LaunchesTheFirstProgramCandidateInAPrivateFolder) {
    // When both places hold the program, bin/ comes first. A folder in bin/ is passed over for the
    // file beside it, and with no other candidate the start fails. The case of a file anyone may
    // write is left out on Windows, where these permission bits do not apply.
    const struct {
        std::vector<std::string> entries; // a trailing '/' makes a directory, a trailing '*' a file anyone may write
        std::optional<std::string> launched;
    } cases[] = {
        {{"bin/PresentMon.exe", "PresentMon.exe"}, "bin/PresentMon.exe"},
        {{"PresentMon.exe"}, "PresentMon.exe"},
        {{"bin/PresentMon.exe/", "PresentMon.exe"}, "PresentMon.exe"},
        {{"bin/PresentMon.exe/"}, std::nullopt},
#ifndef _WIN32
        {{"bin/PresentMon.exe*"}, std::nullopt},
#endif
    };
    for (const auto& c : cases) {
        lorvane::test::TempDir here;
        // Taken by value, because the '*' marker is cut off before the name is used.
        for (auto entry : c.entries) {
            if (entry.ends_with('/')) {
                std::filesystem::create_directories(here.path() / entry);
            } else if (entry.ends_with('*')) {
                entry.pop_back();
                std::filesystem::permissions(here.write(entry, ""), std::filesystem::perms::others_write,
                                             std::filesystem::perm_options::add);
            } else {
                here.write(entry, "");
            }
        }
        test::FakePresentMon fake_here;
        PresentMonOptions options = presentmon(here.path());
        // presentmon() installs the fixture's launcher; replacing it with the case's own fake lets
        // the request counts start from zero.
        options.launch = fake_here.launcher();
        {
            // The inner scope ends the capture through the destructor, without a stop(). The
            // folder is checked inside it, since it is gone afterwards.
            Capturer capturer({.start_source = presentmon_source(options)});
            const auto started = capturer.start("my game.exe");
            ASSERT_EQ(started.has_value(), c.launched.has_value()) << c.entries.front();
            if (!c.launched) {
                EXPECT_TRUE(fake_here.requests.empty());
                continue;
            }
            // The folder is known only through the launch request, where it is the child's working
            // directory; that is why "-output_file" can be the bare name fps.csv.
            const auto folder = fake_here.requests.at(0).working_dir;
            EXPECT_EQ(folder.parent_path(), captures());
#ifndef _WIN32
            // Exactly the owner's bits: a group or other bit would fail the comparison.
            EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
#endif
        }
        ASSERT_EQ(fake_here.requests.size(), 2u) << *c.launched; // the capture, then its ending
        EXPECT_EQ(fake_here.requests[0].program, here.path() / *c.launched);
        // The session name differs from capture to capture, so it is taken from the request and
        // put into the expected arguments.
        const std::string session = session_of(fake_here.requests[0]);
        // Compared as a list: the space in "my game.exe" must neither split the argument nor add
        // quotes to it.
        EXPECT_EQ(fake_here.requests[0].args,
                  (std::vector<std::string>{"-session_name", session, "-stop_existing_session", "-process_name",
                                            "my game.exe", "-output_file", "fps.csv", "-no_console_stats"}));
        EXPECT_EQ(fake_here.requests[1].program, here.path() / *c.launched);
        EXPECT_EQ(fake_here.requests[1].args, terminate_args(session));
        // The ending program runs in the same private folder, so that folder may only be removed
        // after this second launch.
        EXPECT_EQ(fake_here.requests[1].working_dir, fake_here.requests[0].working_dir);
        EXPECT_TRUE(no_capture_folder_left());
    }
}

// Covers two failures on one Capturer: the system refuses the launch, then a launch succeeds but
// the child is gone within the early-exit window.
TEST_F(CapturerTest, FailedStartsRecordNoSessionAndLeaveNoFolder) {
    install_presentmon();
    Capturer capturer(options());
    fake.refuse = OsError{"Permission denied", 13};
    EXPECT_EQ(capturer.start("g.exe"),
              std::unexpected(std::string("Failed to start PresentMon: Permission denied (os error 13)")));
    EXPECT_FALSE(capturer.is_running());

    // Cleared first, or the second start would be refused again and never reach the early exit.
    fake.refuse.reset();
    fake.exit_at_once = 1;
    EXPECT_EQ(capturer.start("g.exe"),
              std::unexpected(std::string("PresentMon exited right after starting (exit code 1)")));
    EXPECT_FALSE(capturer.is_running());
    // A failed start must not leave a session behind for stop() to find.
    EXPECT_EQ(capturer.stop(), std::unexpected(std::string(no_session_text)));
    EXPECT_TRUE(no_capture_folder_left());
}

TEST_F(CapturerTest, StopReadsTheCaptureFolderAndLeavesTheUsersFilesAlone) {
    install_presentmon();
    // Same file name as the capture's output, but beside the program. Reading or deleting by the
    // wrong folder would show up here.
    dir.write("fps.csv", "the user's own file\n");
    Capturer capturer(options());
    ASSERT_TRUE(capturer.start("g.exe").has_value());
    const auto capture = fake.requests.at(0).working_dir / "fps.csv";
    // The temporary stream closes at the end of the statement, so the rows are in the file before
    // the wait begins. The other.exe row must be filtered out, leaving two frames.
    std::ofstream(capture) << "Application,MsBetweenPresents\ng.exe,20\nother.exe,1\ng.exe,30\n";
    // Waits up to 500 * 10 ms = 5 s for the reader, and leaves as soon as both frames are counted.
    for (int i = 0; i < 500 && capturer.frames_so_far() != 2u; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(capturer.frames_so_far(), 2u);
    // Two frames in 20 + 30 = 50 ms make 40 FPS. value_or(0) turns a missing value into a failed
    // expectation.
    EXPECT_DOUBLE_EQ(capturer.progress()->recent_fps.value_or(0), 40.0);
    // Rows written just before the child ends are read by the final pass.
    std::ofstream(capture, std::ios::app) << "g.exe,40\n";
    // No wait comes before this stop: the 40 ms row just appended must be picked up by the stop
    // itself.
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->total_frames, 3u);
    // The longest of 20, 30 and 40 ms: 1000 / 40.
    EXPECT_DOUBLE_EQ(stats->min_fps, 25.0);
    EXPECT_GT(stats->duration_secs, 0.0);
    // With no capture running there is no count at all, which differs from a count of 0.
    EXPECT_FALSE(capturer.frames_so_far().has_value());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].frame_times, (std::vector<float>{20, 30, 40})); // in capture order
    EXPECT_EQ(finished[0].source, "PresentMon");
    EXPECT_EQ(lorvane::read_file(dir.path() / "fps.csv"), "the user's own file\n");
    EXPECT_TRUE(no_capture_folder_left());
}

// Without frames the stop still answers zeros; what it hands on says why,
// and a PresentMon that had to be killed is never a silent loss.
TEST_F(CapturerTest, StopEndsTheChildCleanlyOrByForce) {
    install_presentmon();
    Capturer capturer(options());
    ASSERT_TRUE(capturer.start("g.exe").has_value());
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->total_frames, 0u);
    EXPECT_EQ(stats->avg_fps, 0.0);
    // Exit code 0 with `killed` unset shows that the child ended on the terminate request, within
    // the grace time.
    EXPECT_EQ(fake.captures.at(0)->exit_code, 0);
    EXPECT_FALSE(fake.captures.at(0)->killed);
    EXPECT_EQ(capturer.stop(), std::unexpected(std::string(no_session_text)));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].warnings, std::vector<std::string>{"PresentMon saw no frames of g.exe"});
    EXPECT_EQ(no_frames_text(finished[0]), "No frames were captured: PresentMon saw no frames of g.exe");

    // The fake now ignores the terminate request, so the stop waits out the 300 ms and then has to
    // kill it.
    fake.ends_on_terminate = false; // a hung PresentMon
    ASSERT_TRUE(capturer.start("g.exe").has_value());
    std::ofstream(fake.requests.back().working_dir / "fps.csv") << "Application,MsBetweenPresents\ng.exe,20\n";
    // finish() gives the capture with its warnings, where stop() gives the figures alone.
    const auto forced = capturer.finish();
    ASSERT_TRUE(forced.has_value());
    EXPECT_TRUE(fake.captures.at(1)->killed);
    // The row written before the kill still counts: a forced end loses only what had not reached
    // the file.
    EXPECT_EQ(forced->stats.total_frames, 1u);
    EXPECT_EQ(forced->warnings,
              std::vector<std::string>{"PresentMon did not end within 300 ms of being asked to and "
                                       "was ended, so the frames it had not yet written are missing"});
}

TEST_F(CapturerTest, AStartReplacesKeepingTheFiguresAndDestructionEnds) {
    install_presentmon();
    {
        Capturer capturer(options());
        ASSERT_TRUE(capturer.start("first.exe").has_value());
        ASSERT_TRUE(capturer.start("second.exe").has_value());
        EXPECT_EQ(fake.captures.at(0)->exit_code, 0); // ended once the second had started
        EXPECT_FALSE(fake.captures.at(1)->exit_code.has_value());
        // The order of the launches is the point: first capture, second capture, then the ending
        // of the first. Ending the first any earlier would lose it if the second failed to start.
        ASSERT_EQ(fake.requests.size(), 3u);
        // The names must differ. The arguments include -stop_existing_session, so a shared name
        // would make the second PresentMon stop the first one's session.
        EXPECT_NE(session_of(fake.requests[1]), session_of(fake.requests[0]));
        EXPECT_EQ(fake.requests[2].args, terminate_args(session_of(fake.requests[0])));
        // Replacing hands the first capture on, just as a stop would.
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].stats.process_name, "first.exe");
    }
    // Leaving the scope ran the destructor, which ended the second capture without a stop().
    EXPECT_EQ(fake.captures.at(1)->exit_code, 0);
}

TEST_F(CapturerTest, AStartThatCannotStartLeavesTheRunningCaptureRunning) {
    install_presentmon();
    Capturer capturer(options());
    ASSERT_TRUE(capturer.start("first.exe").has_value());
    // The fake child is unaffected, but the next start finds no program and fails before launching
    // anything.
    std::filesystem::remove_all(dir.path() / "bin");
    EXPECT_EQ(capturer.start("second.exe"), std::unexpected(std::string(presentmon_not_found_text)));
    EXPECT_TRUE(capturer.is_running());
    EXPECT_FALSE(fake.captures.at(0)->exit_code.has_value());
    // The surviving capture is still a full session: it can be stopped and keeps its own process
    // name.
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->process_name, "first.exe");
}

// The new PresentMon exits at once: the running capture goes on and keeps its frames.
TEST_F(CapturerTest, AReplacingPresentMonThatExitsAtOnceLeavesTheRunningCaptureRunning) {
    install_presentmon();
    Capturer capturer(options());
    ASSERT_TRUE(capturer.start("first.exe").has_value());
    std::ofstream(fake.requests.at(0).working_dir / "fps.csv") << "Application,MsBetweenPresents\nfirst.exe,20\n";
    // Makes sure the frame has been read before the failing start, so its loss would be noticed at
    // the end.
    for (int i = 0; i < 500 && capturer.frames_so_far() != 1u; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    fake.exit_at_once = 1;
    EXPECT_EQ(capturer.start("second.exe"),
              std::unexpected(std::string("PresentMon exited right after starting (exit code 1)")));
    EXPECT_TRUE(capturer.is_running());
    EXPECT_FALSE(fake.captures.at(0)->exit_code.has_value());
    // A capture that runs on must not be handed on yet, or it would be saved twice.
    EXPECT_TRUE(finished.empty());
    const auto stats = capturer.stop();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->process_name, "first.exe");
    EXPECT_EQ(stats->total_frames, 1u);
}

// A source standing in for any frame source: its frames are known.
class ListedSource final : public FrameSource {
public:
    // Without `exited` the game never exits. The flag is shared, because the Capturer takes over
    // the source and the test needs its own way to change it.
    explicit ListedSource(std::vector<float> frames, std::shared_ptr<std::atomic<bool>> exited = nullptr)
        : m_frames(std::move(frames)), m_exited(std::move(exited)) {}
    std::string_view name() const override { return "Listed"; }
    std::uint64_t frames_so_far() const override { return m_frames.size(); }
    std::optional<double> recent_fps() const override { return std::nullopt; }
    bool game_exited() const override { return m_exited && *m_exited; }
    using FrameSource::stop;
    // The using-declaration above keeps the base class's other stop overloads visible, which this
    // override would otherwise hide.
    std::expected<SourceFrames, std::string> stop(std::stop_token /*cancel*/) override {
        // The listed frames, a fixed duration of 1 s and no warnings.
        return SourceFrames{m_frames, 1.0, {}};
    }

private:
    std::vector<float> m_frames;
    std::shared_ptr<std::atomic<bool>> m_exited;
};

// A capture whose game exits ends by itself: handed on to be saved, said in
// the status, and answered by the stop that follows, once; a new capture
// forgets it.
TEST(FpsMonitorExit, ACaptureEndsWithItsGame) {
    // Atomic, since the test changes it while the Capturer may be reading it from another thread.
    const auto exited = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::vector<FinishedCapture> finished;
    // Starting takes two stages: the outer function returns a step, and the step is told what it
    // replaces and creates the source. An error can thus come from either stage.
    Capturer capturer({.start_source = [&](const std::string&) -> std::expected<StartStep, std::string> {
                           return [&](const Replaced& replaced) -> SourceStart {
                               // Called on a first start too, when there is nothing to end.
                               replaced.end();
                               return std::make_unique<ListedSource>(std::vector<float>{10, 20, 30}, exited);
                           };
                       },
                       .on_finished =
                           [&](const FinishedCapture& c) {
                               // The callback can come from the Capturer's watching rather than
                               // from a call made by the test, so the list is locked.
                               const std::scoped_lock lock(mutex);
                               finished.push_back(c);
                           },
                       .watch_interval = 10ms});
    ASSERT_TRUE(capturer.start("game").has_value());
    // About five watch intervals, time enough for an exit reported by mistake to show.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(capturer.is_running()) << "a running game's capture runs on";
    EXPECT_EQ(capturer.game_exit_text(), std::nullopt);
    *exited = true;
    for (int i = 0; i < 500 && !capturer.game_exit_text(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(capturer.is_running());
    // The count is the three frames ListedSource reports.
    EXPECT_EQ(capturer.game_exit_text(), "\"game\" exited during the capture, which ended there with 3 frames");
    {
        // The block frees the lock before stop() is called: a callback from there would wait
        // forever on a mutex this thread still held.
        const std::scoped_lock lock(mutex);
        ASSERT_EQ(finished.size(), 1U);
        EXPECT_TRUE(finished[0].game_exited);
        ASSERT_FALSE(finished[0].warnings.empty());
        EXPECT_TRUE(finished[0].warnings[0].starts_with("the game exited ")) << finished[0].warnings[0];
    }
    // The capture is already over, yet its figures are still there for one stop; the next finds no
    // session.
    const auto stop = capturer.stop();
    ASSERT_TRUE(stop.has_value()) << stop.error();
    EXPECT_EQ(stop->total_frames, 3U);
    EXPECT_EQ(capturer.stop().error(), no_session_text);
    *exited = false;
    // The second source shares the flag, which therefore had to be cleared first, or this capture
    // would end at once as well.
    ASSERT_TRUE(capturer.start("game").has_value());
    EXPECT_EQ(capturer.game_exit_text(), std::nullopt);
    EXPECT_TRUE(capturer.stop().has_value());
    // Declared after the Capturer, so the lock is released before the Capturer's destructor runs.
    const std::scoped_lock lock(mutex);
    // One from the game's exit and one from the last stop. The stop that answered for the exited
    // game added none.
    EXPECT_EQ(finished.size(), 2U) << "saved once each";
}

// Each way a replacing start's step can fail: the running capture survives
// unless the step had ended it, and then its figures were handed on.
TEST(FpsMonitorStart, AFailedStepLeavesTheRunningCaptureAsItWas) {
    // Names what the second start's step does: return an error with the old capture untouched,
    // return one after ending it, or throw with it untouched.
    enum class Failure { before_end, after_end, throws_before_end };
    for (const auto failure : {Failure::before_end, Failure::after_end, Failure::throws_before_end}) {
        // Both are declared before the Capturer, whose callbacks refer to them, and so outlive it.
        // Each case starts afresh.
        int starts = 0;
        std::vector<FinishedCapture> finished;
        Capturer capturer({.start_source = [&](const std::string&) -> std::expected<StartStep, std::string> {
                               return [&](const Replaced& replaced) -> SourceStart {
                                   // The first call succeeds and sets up the capture to be
                                   // replaced; the failure applies from the second call on.
                                   if (starts++ == 0) {
                                       return std::make_unique<ListedSource>(std::vector<float>{10, 20});
                                   }
                                   // On a replacing start, the step must be able to see the
                                   // capture that is running.
                                   EXPECT_NE(replaced.running, nullptr);
                                   if (failure == Failure::throws_before_end) {
                                       throw std::runtime_error("no thread");
                                   }
                                   if (failure == Failure::after_end) {
                                       // end() hands the old capture on right here, before the
                                       // error is returned, so its frames are not lost with the
                                       // failed start.
                                       replaced.end();
                                   }
                                   return std::unexpected(std::string("cannot start"));
                               };
                           },
                           .on_finished = [&](const FinishedCapture& c) { finished.push_back(c); }});
        ASSERT_TRUE(capturer.start("first.exe").has_value());
        const auto second = capturer.start("second.exe");
        ASSERT_FALSE(second.has_value());
        // An exception becomes an error with a prefix; a returned error passes through unchanged.
        EXPECT_EQ(second.error(),
                  failure == Failure::throws_before_end ? "Failed to start the capture: no thread" : "cannot start");
        if (failure == Failure::after_end) {
            EXPECT_FALSE(capturer.is_running());
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_EQ(finished[0].stats.process_name, "first.exe");
            EXPECT_EQ(finished[0].frame_times, (std::vector<float>{10, 20}));
            // Nothing is left to stop in this case; the checks below are for the captures that
            // survived.
            continue;
        }
        EXPECT_TRUE(capturer.is_running());
        EXPECT_TRUE(finished.empty());
        const auto stats = capturer.stop();
        ASSERT_TRUE(stats.has_value());
        EXPECT_EQ(stats->process_name, "first.exe");
        EXPECT_EQ(stats->total_frames, 2u);
    }
}

TEST_F(CapturerTest, LogsTheStart) {
    install_presentmon();
    std::ostringstream records;
    // The logger is shared by the whole process, so the added sink and the level are undone below.
    // The sink writes into a local stream and must be gone before that stream is.
    auto& logger = log::get(log::fps_monitor);
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(records);
    // Level, logger name and message without a time, so that the whole line can be compared.
    sink->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("%l %n %v", spdlog::pattern_time_type::local, "\n"));
    logger.sinks().push_back(sink);
    const auto level = logger.level();
    logger.set_level(spdlog::level::info);
    {
        // The inner scope ends the capture while the sink is still attached.
        Capturer capturer(options());
        ASSERT_TRUE(capturer.start("Game X.exe").has_value());
    }
    logger.set_level(level);
    logger.sinks().pop_back();
    EXPECT_NE(records.str().find("info lorvane_desktop::fps_monitor PresentMon started for process: Game X.exe\n"),
              std::string::npos)
        << records.str();
}

// An hour and more of frames, in the reader's batches: every frame kept in
// order, and the store never holds more than 5 bytes a frame.
TEST(FrameStore, GrowsByAQuarterAndKeepsEveryFrame) {
    std::vector<float> frames;
    std::vector<float> batch(72);
    // `next` runs on across batches, so frame i must hold i % 1000 wherever a batch begins. Whole
    // numbers this small are exact in a float.
    for (std::size_t next = 0; frames.size() < 10'000'000;) {
        for (float& frame : batch) {
            frame = static_cast<float>(next++ % 1000);
        }
        append_frames(frames, batch);
        // Measured on capacity, not size, since unused room takes memory too. A float is 4 bytes
        // and a quarter of growth makes 5; doubling could come close to 8.
        const double bytes_per_frame =
            static_cast<double>(frames.capacity() * sizeof(float)) / static_cast<double>(frames.size());
        // A short store is exempt, because there a little spare room weighs heavily per frame.
        if (frames.size() > 100'000) {
            ASSERT_LE(bytes_per_frame, 5.0) << frames.size() << " frames";
        }
    }
    // Samples about 1,000 positions. The step shares no factor with 1000, so the expected value
    // changes from one check to the next and a shifted frame would show.
    for (std::size_t i = 0; i < frames.size(); i += 9'973) {
        ASSERT_EQ(frames[i], static_cast<float>(i % 1000)) << i;
    }
}

} // namespace
} // namespace lorvane::fps_monitor
