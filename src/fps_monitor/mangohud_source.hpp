// The Linux frame source: a running game's MangoHud, driven over its control
// socket. Start finds the game and checks it can be measured, connects, reads
// the greeting and starts logging; a follower thread reads the log as MangoHud
// 0.6.9 and later write it row by row (0.6.8 writes it only at the stop); stop
// ends logging, waits (bounded) for "LoggingFinished" and reads the last
// section of the new log, up to the size it had then and within a cap tied to
// the capture's length. The socket, the thread and every descriptor end with
// the source; the log files are the user's and stay.
// Created and stopped on the commands' thread; the follower only updates counts.
#pragma once

#include "fps_monitor/frame_source.hpp"
#include "fps_monitor/mangohud_client.hpp"
#include "fps_monitor/mangohud_log.hpp"
#include "fps_monitor/mangohud_log_folder.hpp"
#include "fps_monitor/mangohud_target.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

namespace lorvane::fps_monitor {

struct MangoHudSourceOptions {
    std::filesystem::path root = "/";              // where /proc is read
    std::chrono::milliseconds answer_within{5000}; // a game between frames this long is paused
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
};

// Starts MangoHud captures: the first step finds the game and makes every check
// that leaves it undisturbed; the second connects and reads the greeting
// before it ends a capture it replaces, then starts logging. MangoHud answers
// one client at a time, so a capture replacing one of the same game takes
// over that capture's connection instead: there is no second greeting to fail.
FrameSourceStarter mangohud_source(MangoHudSourceOptions options = {});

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
    MangoHudLogReader m_follow_reader;
    std::optional<NewLog> m_follow_log;
    std::uint64_t m_follow_fed = 0;
    mutable std::mutex m_mutex; // guards the two live figures
    std::uint64_t m_frames = 0;
    std::optional<double> m_recent_fps;
    std::atomic<bool> m_stopping{false};
    std::binary_semaphore m_wake{0};
    std::thread m_follower;
};

} // namespace lorvane::fps_monitor
