// Frame-rate capture with PresentMon. FpsMonitor owns the session slot: at
// most one running capture, guarded by one lock. A capture owns its PresentMon
// child and one reader thread that polls the capture file; stopping, replacing
// or destroying the monitor ends both, so neither outlives its session.
// start/stop/is_running run on the commands' thread (one caller at a time is
// expected, concurrent calls are safe); the reader thread only appends frames.
#pragma once

#include "fps_monitor/child_process.hpp"
#include "fps_monitor/fps_stats.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lorvane::fps_monitor {

class CaptureSession;

using Launcher = std::function<std::expected<std::unique_ptr<ChildProcess>, OsError>(const LaunchRequest&)>;

struct FpsMonitorOptions {
    // Where PresentMon is looked for and fps.csv is written; the child runs there.
    std::filesystem::path working_dir = ".";
    Launcher launch = launch_process;
    std::chrono::milliseconds poll_interval{500};
    // A child that ends this soon after its launch can never deliver frames.
    std::chrono::milliseconds early_exit_window{500};
    // How long a capture child gets to end after -terminate_existing_session.
    std::chrono::milliseconds stop_grace{2000};
};

inline constexpr std::string_view not_found_text = "PresentMon.exe not found. Please place it in the bin/ folder.";
inline constexpr std::string_view no_session_text = "No FPS monitoring session is active";
inline constexpr std::string_view capture_file_name = "fps.csv";

class FpsMonitor {
public:
    explicit FpsMonitor(FpsMonitorOptions options = {});
    ~FpsMonitor(); // ends a running capture
    FpsMonitor(const FpsMonitor&) = delete;
    FpsMonitor& operator=(const FpsMonitor&) = delete;

    // Starts a capture of `process_name`, ending a running one first. The
    // error is the text the start_fps_monitor command answers.
    [[nodiscard]] std::expected<void, std::string> start(const std::string& process_name);
    // Ends the running capture and answers its figures.
    [[nodiscard]] std::expected<FpsStats, std::string> stop();
    bool is_running() const;
    // Frames read so far by the running capture; nullopt when none runs.
    std::optional<std::uint64_t> frames_so_far() const;

private:
    std::optional<std::filesystem::path> locate_presentmon() const;
    [[nodiscard]] std::expected<std::unique_ptr<CaptureSession>, std::string>
    launch_session(const std::string& process_name, const std::filesystem::path& program);
    void end_capture(CaptureSession& session) const;
    void put_in_slot(std::unique_ptr<CaptureSession> session);
    std::unique_ptr<CaptureSession> take_from_slot();

    FpsMonitorOptions m_options;
    mutable std::mutex m_mutex;
    std::unique_ptr<CaptureSession> m_session;
};

} // namespace lorvane::fps_monitor
