// Captures of a real game: vkcube with Debian's MangoHud (0.6.8) on Mesa's
// software driver under Xvfb, through Capturer as the commands use it.
// Frame rates here swing between ~100 and ~700 fps, so the checks are of
// counts and consistency, never of frame-rate values.
#include "capture/capturer.hpp"
#include "capture/mangohud/mangohud_source.hpp"
#include "frames/mangohud_log.hpp"

#include "background.hpp"
#include "common/fs.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <numeric>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;

bool control_socket_listens(pid_t pid) {
    const auto sockets = read_file("/proc/net/unix").value_or("");
    return sockets.find("@mangohud-" + std::to_string(pid) + "\n") != std::string::npos;
}

bool contains(const std::vector<std::string>& texts, std::string_view part) {
    return std::ranges::any_of(texts, [part](const std::string& text) { return text.contains(part); });
}

class MangoHudGame : public ::testing::Test {
protected:
    // vkcube with the settings `lorvane-cli launch` gives a game it starts without its overlay.
    void start_game() {
        std::filesystem::create_directories(logs);
        game = std::make_unique<test::Background>(
            std::vector<std::string>{"vkcube"},
            std::vector<std::pair<std::string, std::string>>{
                {"DISPLAY", display.display()},
                {"MANGOHUD", "1"},
                {"MANGOHUD_CONFIG", "no_display,log_interval=0,fps_sampling_period=1,control=mangohud-%p,"
                                    "output_folder=" +
                                        logs.string()}},
            (dir.path() / "game.log").string());
        ASSERT_TRUE(test::wait_until([&] { return control_socket_listens(game->pid()) || !game->running(); }, 30s))
            << "MangoHud's control socket did not appear";
        ASSERT_TRUE(game->running()) << read_file(dir.path() / "game.log").value_or("");
    }

    Capturer capturer(std::chrono::milliseconds piece_length) {
        MangoHudSourceOptions options;
        options.piece_length = piece_length;
        return Capturer({.start_source = mangohud_source(options), .on_finished = [this](const FinishedCapture& c) {
                             const std::scoped_lock lock(m_mutex);
                             finished.push_back(c);
                         }});
    }
    std::size_t finished_count() {
        const std::scoped_lock lock(m_mutex);
        return finished.size();
    }

    test::TempDir dir;
    std::filesystem::path logs = dir.path() / "logs";
    test::VirtualDisplay display; // after the folder, before the game: the game ends first
    std::unique_ptr<test::Background> game;
    std::vector<FinishedCapture> finished;

private:
    std::mutex m_mutex;
};

// The control socket serves capture after capture of one running game.
TEST_F(MangoHudGame, FiveCapturesInARow) {
    ASSERT_NO_FATAL_FAILURE(start_game());
    auto fps = capturer(MangoHudSourceOptions{}.piece_length);
    for (int capture = 1; capture <= 5; ++capture) {
        SCOPED_TRACE(capture);
        const auto started = fps.start("vkcube");
        ASSERT_TRUE(started.has_value()) << started.error();
        std::this_thread::sleep_for(2s);
        const auto done = fps.finish();
        ASSERT_TRUE(done.has_value()) << done.error();
        EXPECT_GT(done->stats.total_frames, 0U);
        EXPECT_FALSE(done->game_exited);
        std::fprintf(stderr, "capture %d: %llu frames\n", capture,
                     static_cast<unsigned long long>(done->stats.total_frames));
    }
    EXPECT_TRUE(game->running());
}

// 0.6.8 writes nothing of a run the game leaves: a game killed mid-capture
// takes only its last piece along; the rest is kept, with live figures before.
TEST_F(MangoHudGame, AGameKilledDuringTheCaptureLeavesItsFramesSaved) {
    ASSERT_NO_FATAL_FAILURE(start_game());
    auto fps = capturer(1000ms);
    const auto started = fps.start("vkcube");
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(test::wait_until([&] { return fps.frames_so_far().value_or(0) > 0; }, 30s)) << "no piece was joined";
    const auto progress = fps.progress();
    ASSERT_TRUE(progress.has_value());
    EXPECT_TRUE(progress->recent_fps.has_value()) << "live figures from the joined pieces";
    const auto live = progress->frames;
    ASSERT_EQ(::kill(game->pid(), SIGKILL), 0);
    ASSERT_TRUE(test::wait_until([&] { return fps.game_exit_text().has_value(); }, 20s))
        << "the capture did not end by itself";
    EXPECT_FALSE(fps.is_running());
    ASSERT_EQ(finished_count(), 1U) << "the capture was handed on to be saved";
    const FinishedCapture& saved = finished.front();
    EXPECT_TRUE(saved.game_exited);
    EXPECT_GE(saved.stats.total_frames, live);
    EXPECT_EQ(saved.frame_times.size(), saved.stats.total_frames);
    EXPECT_TRUE(contains(saved.warnings, "the game exited")) << ::testing::PrintToString(saved.warnings);
    const auto text = fps.game_exit_text();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains("\"vkcube\" exited during the capture")) << *text;
    // The stop that follows answers the capture that ended, once.
    const auto stop = fps.finish();
    ASSERT_TRUE(stop.has_value()) << stop.error();
    EXPECT_EQ(stop->stats.total_frames, saved.stats.total_frames);
    EXPECT_EQ(fps.finish().error(), no_session_text);
}

// Logging in pieces loses frames only at the joints. Each piece's first row
// carries MangoHud's clock since that piece's start: beyond the row's own
// frame, it spans the frames presented but not logged since the restart.
TEST_F(MangoHudGame, JointsBetweenPiecesLoseAboutAFrame) {
    ASSERT_NO_FATAL_FAILURE(start_game());
    constexpr int joints = 20;
    auto fps = capturer(1000ms);
    const auto started = fps.start("vkcube");
    ASSERT_TRUE(started.has_value()) << started.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 * joints + 500));
    const auto done = fps.finish();
    ASSERT_TRUE(done.has_value()) << done.error();
    // The pieces in the order they were written (the names hold the time,
    // and pieces ending in the same second are sections of one file), read
    // here without the product's joining.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        if (!entry.path().filename().string().ends_with("_summary.csv")) {
            files.push_back(entry.path());
        }
    }
    std::ranges::sort(files);
    std::vector<LogFrames> pieces;
    for (const auto& file : files) {
        {
            const auto text = read_file(file).value_or("");
            for (std::size_t at = text.find("os,cpu,"); at != std::string::npos;) {
                const auto next = text.find("os,cpu,", at + 1);
                auto piece = parse_mangohud_log(text.substr(at, next == std::string::npos ? next : next - at));
                ASSERT_TRUE(piece.has_value()) << piece.error();
                pieces.push_back(std::move(*piece));
                at = next;
            }
        }
    }
    // One piece a second; a loaded machine draws late and answers late.
    ASSERT_GE(pieces.size(), static_cast<std::size_t>(joints / 2));
    const auto rows = std::accumulate(pieces.begin(), pieces.end(), std::size_t{0},
                                      [](std::size_t n, const LogFrames& p) { return n + p.frame_times.size(); });
    EXPECT_EQ(done->stats.total_frames, rows) << "every logged frame is joined";
    // The first piece begins at the capture's start, not at a joint: its delay is not a joint's.
    std::string figures;
    double lost = 0;
    std::size_t counted = 0;
    for (const auto& piece : pieces) {
        if (piece.frame_times.size() < 8 || !piece.first_elapsed_ms) {
            continue;
        }
        std::vector<float> head(piece.frame_times.begin(), piece.frame_times.begin() + 8);
        std::ranges::nth_element(head, head.begin() + 4);
        const double frames_lost = std::max(0.0, *piece.first_elapsed_ms / static_cast<double>(head[4]) - 1.0);
        if (counted++ > 0) {
            lost += frames_lost;
            figures += " " + std::to_string(frames_lost).substr(0, 4);
        }
    }
    std::fprintf(stderr, "frames lost at %zu joints:%s; mean %.2f\n", counted - 1, figures.c_str(),
                 lost / static_cast<double>(counted - 1));
    // About one a joint (0.8 measured; 3 under the sanitizers' load); the ~75 of a restart
    // that waits for MangoHud's 500 ms sampling fail this generous bound.
    EXPECT_LE(lost / static_cast<double>(counted - 1), 10.0);
}

} // namespace
} // namespace lorvane::fps_monitor
