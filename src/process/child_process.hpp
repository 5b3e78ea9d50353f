// Platform seam: launching PresentMon and owning it until it has ended.
// Each platform supplies launch_process in child_process_<platform>.cpp
// (Linux: fork and exec behind a small supervisor that gets our death as a
// signal and, as subreaper, kills everything the program started, also what
// left its process group, when the program ends, we end or kill() asks it;
// Windows: CreateProcessW with quoted arguments, no console window, in a job
// object that ends it when we end). Either way the child inherits no
// descriptor or handle beyond the standard ones and never outlives us. Called from the thread that runs the capture
// commands; on Linux the parent-death signal follows the launching thread, so launch from a thread that lives as long
// as the child.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::fps_monitor {

// A system error: the system's description and its number.
struct OsError {
    std::string message;
    int code = 0;
    // "<message> (os error N)"
    std::string text() const { return message + " (os error " + std::to_string(code) + ")"; }
};

// A running child. Destroying it ends the child if it still runs, so no child
// outlives its owner.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // The exit code once the child has ended (it is then reaped), waiting at
    // most `timeout`; nullopt while it still runs. A child ended by a signal
    // reports 128 + the signal number.
    virtual std::optional<int> wait_for(std::chrono::milliseconds timeout) = 0;
    // Ends the child at once, with every process it started (through the
    // supervisor on Linux, its job on Windows), and reaps it; nothing when it
    // has already ended.
    virtual void kill() = 0;
};

struct LaunchRequest {
    std::filesystem::path program; // run as given, never through a shell
    std::vector<std::string> args; // each reaches the child as exactly one argument
    std::filesystem::path working_dir;
};

// Starts the program with its standard input empty and its standard output
// sent to our standard error (our standard output carries answers).
[[nodiscard]] std::expected<std::unique_ptr<ChildProcess>, OsError> launch_process(const LaunchRequest& request);

} // namespace lorvane::fps_monitor
