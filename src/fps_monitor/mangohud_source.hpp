// The Linux frame source: a running game's MangoHud, driven over its control
// socket. Start finds the game and checks it can be measured, connects, reads
// the greeting and starts logging; a follower thread reads the log as MangoHud
// 0.6.9 and later write it row by row (0.6.8 writes it only at the stop); stop
// ends logging, waits (bounded) for "LoggingFinished" and reads the last
// section of the new log. The socket, the thread and every descriptor end with
// the source; the log files are the user's and stay.
// Created and stopped on the commands' thread; the follower only updates counts.
#pragma once

#include "fps_monitor/frame_source.hpp"
#include "fps_monitor/mangohud_client.hpp"
#include "fps_monitor/mangohud_log_folder.hpp"
#include "fps_monitor/mangohud_target.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <thread>

namespace lorvane::fps_monitor {

struct MangoHudSourceOptions {
    std::filesystem::path root = "/";              // where /proc is read
    std::chrono::milliseconds answer_within{5000}; // a game between frames this long is paused
    std::chrono::milliseconds finish_within{10000};
    std::chrono::milliseconds follow_interval{250};
};

// Starts MangoHud captures: the first step finds the game and makes every check
// that leaves it undisturbed; the second connects, reads the greeting (the game
// answers only one client, so this waits until a capture it replaces has
// ended) and starts logging.
FrameSourceStarter mangohud_source(MangoHudSourceOptions options = {});

class MangoHudSource final : public FrameSource {
public:
    // `asked`: the name the capture was asked for, for the error texts.
    [[nodiscard]] static SourceStart start(const MangoHudTarget& target, const std::string& asked,
                                           const MangoHudSourceOptions& options);

    ~MangoHudSource() override;
    MangoHudSource(const MangoHudSource&) = delete;
    MangoHudSource& operator=(const MangoHudSource&) = delete;
    MangoHudSource(MangoHudSource&&) = delete;
    MangoHudSource& operator=(MangoHudSource&&) = delete;

    std::string_view name() const override { return "MangoHud"; }
    std::uint64_t frames_so_far() const override;
    std::optional<double> recent_fps() const override;
    using FrameSource::stop;
    std::expected<SourceFrames, std::string> stop(std::stop_token cancel) override;

private:
    MangoHudSource(MangoHudTarget target, MangoHudClient client, LogFolderSnapshot before,
                   MangoHudSourceOptions options);
    void follow();
    void end_follower();
    std::expected<SourceFrames, std::string> read_capture_log(MangoHudClient::Answer answer) const;

    MangoHudTarget m_target;
    std::optional<MangoHudClient> m_client; // empty once stopped
    LogFolderSnapshot m_before;
    MangoHudSourceOptions m_options;
    mutable std::mutex m_mutex; // guards the two live figures
    std::uint64_t m_frames = 0;
    std::optional<double> m_recent_fps;
    std::atomic<bool> m_stopping{false};
    std::binary_semaphore m_wake{0};
    std::thread m_follower;
};

} // namespace lorvane::fps_monitor
