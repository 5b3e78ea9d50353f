// The Linux frame source: a running game's MangoHud, driven over its control
// socket. Start finds the game and checks it can be measured, connects, reads
// the greeting and starts logging; a follower thread reads the log as MangoHud
// 0.6.9 and later write it row by row. 0.6.8 writes it only at the stop, and
// nothing if the game exits first: there the follower ends the log every few
// seconds and starts the next in the same frame, reads each finished piece and
// joins them, so a game that exits takes only its last piece along. The
// follower also notices the game's exit (game_exited()). stop
// ends logging, waits (bounded) for "LoggingFinished" and reads the last
// section of the new log, up to the size it had then and within a cap tied to
// the capture's length. The socket, the thread and every descriptor end with
// the source; the log files are the user's and stay.
// Created and stopped on the commands' thread; the follower only updates counts.
#pragma once

#include "capture/mangohud/mangohud_client.hpp"
#include "capture/mangohud/mangohud_log_folder.hpp"
#include "capture/mangohud/mangohud_target.hpp"
#include "frames/frame_source.hpp"
#include "frames/mangohud_log.hpp"
#include "frames/sensors.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

namespace lorvane::fps_monitor {

struct MangoHudSourceOptions {
    std::filesystem::path root = "/"; // where /proc is read
    // A game between frames this long is paused. A game just started can take
    // seconds to draw its first frame on a loaded machine (vkcube on a software
    // renderer at load 8: over 5 s), and MangoHud greets only as frames are drawn.
    std::chrono::milliseconds answer_within{10000};
    std::chrono::milliseconds finish_within{10000};
    std::chrono::milliseconds follow_interval{250};
    // The most log a second of capture may bring: 5,000 frames a second (well
    // above any display) of 512-byte rows (MangoHud's are about 120 bytes).
    // A log past (duration + 5 s) x this is cut there, with a warning.
    std::uint64_t max_log_bytes_per_second = std::uint64_t{5000} * 512;
    // The most frames a second of capture may bring, for logs of rows far
    // shorter than MangoHud's: a glxgears on a fast GPU draws about 20,000 a
    // second. Bounds what a capture holds (4 bytes a frame) the same way.
    std::uint64_t max_frames_per_second = 20000;
    // How long a piece of a capture from MangoHud 0.6.8 or earlier lasts: the
    // most a game that exits during the capture can take along. Zero: one piece.
    std::chrono::milliseconds piece_length{5000};
};

// Whether the greeting's version writes its log only when logging stops
// (0.6.8 and earlier, or a version we cannot read).
bool writes_log_at_stop(std::string_view version);

// Starts MangoHud captures: the first step finds the game and makes every check
// that leaves it undisturbed; the second connects and reads the greeting
// before it ends a capture it replaces, then starts logging. MangoHud answers
// one client at a time, so a capture replacing one of the same game takes
// over that capture's connection instead: there is no second greeting to fail.
FrameSourceStarter mangohud_source(MangoHudSourceOptions options = {});

// A capture's log read once: its frames, and its sensors beside them.
struct LogReaders {
    MangoHudLogReader frames;
    SensorReader sensors{SensorReader::Format::mangohud};
    void feed(std::string_view bytes) {
        frames.feed(bytes);
        sensors.feed(bytes);
    }
};

class MangoHudSource final : public FrameSource {
public:
    // `asked`: the name the capture was asked for, for the error texts.
    [[nodiscard]] static SourceStart start(const MangoHudTarget& target, const std::string& asked,
                                           const MangoHudSourceOptions& options);
    // The second step of a start: see mangohud_source().
    [[nodiscard]] static SourceStart start_replacing(const MangoHudTarget& target, const std::string& asked,
                                                     const MangoHudSourceOptions& options, const Replaced& replaced);

    ~MangoHudSource() override;
    MangoHudSource(const MangoHudSource&) = delete;
    MangoHudSource& operator=(const MangoHudSource&) = delete;
    MangoHudSource(MangoHudSource&&) = delete;
    MangoHudSource& operator=(MangoHudSource&&) = delete;

    std::string_view name() const override { return "MangoHud"; }
    std::uint64_t frames_so_far() const override;
    std::optional<double> recent_fps() const override;
    bool game_exited() const override { return m_game_exited; }
    using FrameSource::stop;
    std::expected<SourceFrames, std::string> stop(std::stop_token cancel) override;

private:
    using Handover = std::shared_ptr<std::optional<MangoHudClient>>;

    MangoHudSource(MangoHudTarget target, MangoHudClient client, LogFolderSnapshot before,
                   MangoHudSourceOptions options);
    static std::expected<MangoHudClient, std::string> connect(const MangoHudTarget& target, const std::string& asked,
                                                              const MangoHudSourceOptions& options);
    static SourceStart begin(const MangoHudTarget& target, const std::string& asked,
                             const MangoHudSourceOptions& options, MangoHudClient client);
    void follow();
    void follow_pieces();
    // Reads the piece whose log MangoHud has just closed and joins its frames.
    void join_piece(const std::stop_token& cancel);
    std::expected<SourceFrames, std::string> stop_pieces(MangoHudClient& client, const std::stop_token& cancel);
    // Ends the follower, then the last piece (after a restart still unanswered).
    MangoHudClient::Reply end_last_piece(MangoHudClient& client, const std::stop_token& cancel);
    std::expected<SourceFrames, std::string> pieces_result(MangoHudClient::Reply answer,
                                                           const std::string& version) const;
    void end_follower();
    std::uint64_t log_cap(std::chrono::steady_clock::duration captured) const;
    std::uint64_t frame_cap(std::chrono::steady_clock::duration captured) const;
    std::expected<SourceFrames, std::string> read_capture_log(MangoHudClient::Reply answer,
                                                              std::chrono::steady_clock::duration captured,
                                                              const std::stop_token& cancel);

    MangoHudTarget m_target;
    std::optional<MangoHudClient> m_client; // empty once stopped
    Handover m_handover;                    // where the stop leaves the connection for the capture replacing this one
    LogFolderSnapshot m_before;
    MangoHudSourceOptions m_options;
    std::chrono::steady_clock::time_point m_started;
    // The follower's reading; the stop goes on from it once the follower has ended.
    LogReaders m_follow_reader;
    std::optional<NewLog> m_follow_log;
    std::uint64_t m_follow_fed = 0;
    mutable std::mutex m_mutex; // guards the two live figures
    std::uint64_t m_frames = 0;
    std::optional<double> m_recent_fps;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_game_exited{false};
    // Logging in pieces (see writes_log_at_stop). The follower owns the
    // connection until it has ended; what it joined is read after that.
    bool m_pieces = false;
    bool m_restart_pending = false; // a restart sent, its answer not yet come
    std::stop_source m_follow_cancel;
    std::chrono::steady_clock::time_point m_piece_started;
    std::vector<float> m_joined; // guarded by m_mutex while the follower runs
    double m_joined_secs = 0;
    std::vector<SensorSeries> m_joined_sensors; // on the joined frames' clock
    std::size_t m_joints = 0;
    double m_joint_lost_frames = 0; // estimated from each piece's first row
    double m_joint_lost_ms = 0;
    std::vector<std::string> m_piece_warnings;
    std::binary_semaphore m_wake{0};
    std::thread m_follower;
};

} // namespace lorvane::fps_monitor
