// Frames from PresentMon: the capture child, the CSV it writes into a private
// folder made for the capture, and one reader thread that follows that file.
// The source owns all three; stopping or destroying it ends the child first,
// lets the reader make a final pass, then removes the folder.
#pragma once

#include "frames/frame_source.hpp"
#include "process/child_process.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace lorvane::fps_monitor {

using Launcher = std::function<std::expected<std::unique_ptr<ChildProcess>, OsError>(const LaunchRequest&)>;

struct PresentMonOptions {
    // PresentMon is looked for in its bin/ folder, then in the folder itself;
    // never in the working directory, which anyone may have filled.
    std::filesystem::path program_dir;
    // Where each capture's private folder is made; empty: the user's runtime
    // (else data) folder.
    std::filesystem::path capture_root;
    Launcher launch = launch_process;
    std::chrono::milliseconds poll_interval{500};
    // A child that ends this soon after its launch can never deliver frames.
    std::chrono::milliseconds early_exit_window{500};
    // How long a capture child gets to end after -terminate_existing_session
    // before it is killed (and the stop warns of missing frames). Measured at
    // load 10 on two cores (load average 16 with other builds), the double took
    // 127-351 ms from -terminate_existing_session to its exit over 8 runs; the grace
    // stays far above that, since a cancelled stop cuts it short anyway.
    std::chrono::milliseconds stop_grace{10000};
};

inline constexpr std::string_view presentmon_not_found_text =
    "PresentMon.exe not found. Please place it in the bin/ folder.";
inline constexpr std::string_view capture_file_name = "fps.csv";

// The first PresentMon candidate in `program_dir` that is a program we may run.
std::optional<std::filesystem::path> locate_presentmon(const std::filesystem::path& program_dir);

// `options.program_dir` empty: the folder of the running executable.
FrameSourceStarter presentmon_source(PresentMonOptions options = {});

} // namespace lorvane::fps_monitor
