/*
 * Runs one PresentMon capture at a time and turns its frame times into statistics. A start finds
 * the program, ends any running capture, clears the old output, launches the child with its reader
 * and puts the session in the slot. A stop takes the session out, ends it and computes the
 * figures. Whoever takes a session from the slot is the one who ends it, so the slow ending runs
 * outside the lock. That same mutex is handed to the reader, and the live frame count is read
 * under it.
 */
#include "fps_monitor/fps_monitor.hpp"

#include "common/log.hpp"
#include "fps_monitor/capture_session.hpp"

#include <array>
#include <system_error>

namespace lorvane::fps_monitor {
namespace {

// Relative to the working directory, in this order.
constexpr std::array<std::string_view, 2> candidates = {"bin/PresentMon.exe", "PresentMon.exe"};

// The output name is relative, so it lands in the child's working directory, which launch_session
// sets to the same folder the reader is pointed at.
std::vector<std::string> capture_args(const std::string& process_name) {
    return {"-stop_existing_session",       "-process_name",    process_name, "-output_file",
            std::string(capture_file_name), "-no_console_stats"};
}

spdlog::logger& logger() {
    return log::get(log::fps_monitor);
}

} // namespace

FpsMonitor::FpsMonitor(FpsMonitorOptions options) : m_options(std::move(options)) {}

FpsMonitor::~FpsMonitor() {
    if (const auto session = take_from_slot()) {
        end_capture(*session);
    }
}

// The program is looked for first, so a missing one leaves a running capture untouched. A launch
// that fails later leaves none running, since the old one has ended by then.
std::expected<void, std::string> FpsMonitor::start(const std::string& process_name) {
    const auto program = locate_presentmon();
    if (!program) {
        return std::unexpected(std::string(not_found_text));
    }
    if (const auto running = take_from_slot()) {
        end_capture(*running);
    }
    // PresentMon truncates its output only when the first frame arrives; until
    // then the reader would count an earlier capture's rows.
    std::error_code error;
    std::filesystem::remove(m_options.working_dir / capture_file_name, error);
    if (error) {
        logger().warn("cannot remove the old {}: {}", capture_file_name, error.message());
    }
    auto session = launch_session(process_name, *program);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    put_in_slot(std::move(*session));
    return {};
}

std::expected<FpsStats, std::string> FpsMonitor::stop() {
    // Taken before the shutdown, which can last as long as the grace period, so that wait does not
    // lengthen the reported duration.
    const auto stopped_at = std::chrono::steady_clock::now();
    const auto session = take_from_slot();
    if (!session) {
        return std::unexpected(std::string(no_session_text));
    }
    end_capture(*session);
    const std::chrono::duration<double> duration = stopped_at - session->started_at();
    // The frame times are read without the lock here because end_capture has already stopped the
    // reader.
    return compute_fps_stats(session->process_name(), session->frame_times(), duration.count());
}

bool FpsMonitor::is_running() const {
    const std::lock_guard lock(m_mutex);
    return m_session != nullptr;
}

std::optional<std::uint64_t> FpsMonitor::frames_so_far() const {
    const std::lock_guard lock(m_mutex);
    return m_session ? std::optional<std::uint64_t>(m_session->frame_times().size()) : std::nullopt;
}

std::optional<std::filesystem::path> FpsMonitor::locate_presentmon() const {
    for (const auto candidate : candidates) {
        auto path = m_options.working_dir / candidate;
        std::error_code error;
        // With an error code, exists() answers false instead of throwing, so a path that cannot be
        // checked falls through to the next candidate.
        if (std::filesystem::exists(path, error)) {
            return path;
        }
    }
    return std::nullopt;
}

std::expected<std::unique_ptr<CaptureSession>, std::string>
FpsMonitor::launch_session(const std::string& process_name, const std::filesystem::path& program) {
    auto child = m_options.launch({program, capture_args(process_name), m_options.working_dir});
    if (!child) {
        return std::unexpected("Failed to start PresentMon: " + child.error().text());
    }
    const auto started_at = std::chrono::steady_clock::now();
    // A healthy child makes this wait last the whole window, 500 ms by default. The start time is
    // taken before it, so the window counts towards the capture's duration.
    if (const auto code = (*child)->wait_for(m_options.early_exit_window)) {
        return std::unexpected("PresentMon exited right after starting (exit code " + std::to_string(*code) + ")");
    }
    auto session = std::make_unique<CaptureSession>(SessionSetup{process_name, program, std::move(*child), started_at});
    try {
        session->start_reader(m_options.working_dir / capture_file_name, m_options.poll_interval, m_mutex);
    } catch (const std::system_error& e) {
        // The child is already capturing when the reader's thread fails to start, so it has to be
        // ended here.
        end_capture(*session);
        return std::unexpected(std::string("Failed to start the frame reader: ") + e.what());
    }
    logger().info("PresentMon started for process: {}", process_name);
    return session;
}

// The child and the terminator share one deadline. With a grace of 2000 ms, a child that ends
// after 300 ms leaves the terminator about 1700 ms; one that uses it all leaves 0, so the
// terminator is only polled, then killed if still running. The reader stops last, after the child
// can write no more rows.
void FpsMonitor::end_capture(CaptureSession& session) const {
    const auto deadline = std::chrono::steady_clock::now() + m_options.stop_grace;
    auto terminator = m_options.launch({session.program(), {"-terminate_existing_session"}, m_options.working_dir});
    if (!terminator) {
        logger().warn("cannot run PresentMon to end the capture: {}", terminator.error().text());
    }
    if (!session.child().wait_for(m_options.stop_grace)) {
        logger().warn("PresentMon did not end within {} ms; ending it", m_options.stop_grace.count());
        session.child().kill();
    }
    if (terminator) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!(*terminator)->wait_for(std::max(left, std::chrono::milliseconds(0)))) {
            (*terminator)->kill();
        }
    }
    session.stop_reader();
}

void FpsMonitor::put_in_slot(std::unique_ptr<CaptureSession> session) {
    std::unique_lock lock(m_mutex);
    std::swap(m_session, session);
    // Unlocked before ending the displaced session: that can take seconds, and waiting for a
    // reader that needs this mutex could deadlock.
    lock.unlock();
    // Only a start racing this one leaves a session here; it ends like a replaced one.
    if (session) {
        end_capture(*session);
    }
}

std::unique_ptr<CaptureSession> FpsMonitor::take_from_slot() {
    const std::lock_guard lock(m_mutex);
    // Moving leaves the slot null, so of two concurrent callers only one gets the session and the
    // other gets null.
    return std::move(m_session);
}

} // namespace lorvane::fps_monitor
