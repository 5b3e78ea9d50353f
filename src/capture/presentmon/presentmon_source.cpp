#include "capture/presentmon/presentmon_source.hpp"

#include "capture/capture_tail.hpp"
#include "capture/fps_log.hpp"
#include "common/paths.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <semaphore>
#include <stop_token>
#include <system_error>
#include <thread>

namespace lorvane::fps_monitor {
namespace {

constexpr std::array<std::string_view, 2> candidates = {"bin/PresentMon.exe", "PresentMon.exe"};

// Each capture has an ETW session of its own, so a replacing capture can run
// beside the one it replaces until it has started; the stop names it too. Its
// private folder's name is already unique among running captures.
std::string session_name(const std::filesystem::path& folder) {
    return "lorvane_" + folder.filename().string();
}

std::vector<std::string> capture_args(const std::string& process_name, const std::string& session) {
    return {"-session_name", session,        "-stop_existing_session",       "-process_name",
            process_name,    "-output_file", std::string(capture_file_name), "-no_console_stats"};
}

constexpr auto cancel_check = std::chrono::milliseconds(50);

// What the last read after the stop takes at most: 20 MB for each second of
// capture (10,000 frames a second of 2 KB rows, far above any PresentMon
// output), and never less than 256 MiB.
constexpr std::uint64_t last_read_bytes_per_sec = std::uint64_t{20} * 1000 * 1000;
constexpr std::uint64_t min_last_read_cap = std::uint64_t{256} * 1024 * 1024;

// Waits for `child` until `deadline`, looking at `cancel` every 50 ms; true once it has ended.
bool wait_until(ChildProcess& child, std::chrono::steady_clock::time_point deadline, const std::stop_token& cancel) {
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (child.wait_for(std::clamp(left, std::chrono::milliseconds(0), cancel_check))) {
            return true;
        }
        if (cancel.stop_requested() || left <= std::chrono::milliseconds(0)) {
            return false;
        }
    }
}

struct CaptureSetup {
    std::string process_name;
    std::filesystem::path program;
    std::filesystem::path folder;
    std::string session;
    std::unique_ptr<ChildProcess> child;
};

class PresentMonCapture final : public FrameSource {
public:
    PresentMonCapture(std::shared_ptr<const PresentMonOptions> options, CaptureSetup setup)
        : m_options(std::move(options)), m_setup(std::move(setup)), m_started_at(std::chrono::steady_clock::now()) {}
    ~PresentMonCapture() override { end(std::stop_token{}); }
    PresentMonCapture(const PresentMonCapture&) = delete;
    PresentMonCapture& operator=(const PresentMonCapture&) = delete;

    // Throws std::system_error when the system refuses a thread.
    void start_reader() {
        CaptureTail tail(m_setup.folder / capture_file_name, m_setup.process_name);
        m_reader = std::thread([this, tail = std::move(tail)]() mutable { run_reader(std::move(tail)); });
    }

    std::string_view name() const override { return "PresentMon"; }

    std::uint64_t frames_so_far() const override {
        const std::scoped_lock lock(m_mutex);
        return m_frame_times.size();
    }

    std::optional<double> recent_fps() const override {
        const std::scoped_lock lock(m_mutex);
        return fps_monitor::recent_fps(m_frame_times);
    }

    using FrameSource::stop;
    std::expected<SourceFrames, std::string> stop(std::stop_token cancel) override {
        end(cancel);
        const std::scoped_lock lock(m_mutex);
        // The frames read before a failure still count; the warnings say that some are missing.
        if (m_batch_lost) {
            m_warnings.emplace_back("Frames are missing: there was no memory to keep all the frames read");
        }
        if (m_reader_failure) {
            m_warnings.push_back("Frames may be missing: " + *m_reader_failure);
        }
        if (m_frame_times.empty()) {
            m_warnings.insert(m_warnings.begin(), "PresentMon saw no frames of " + m_setup.process_name);
        }
        for (const auto& warning : m_warnings) {
            logger().warn("capture of {}: {}", m_setup.process_name, warning);
        }
        return SourceFrames{std::move(m_frame_times), std::nullopt, std::move(m_warnings)};
    }

private:
    void end(const std::stop_token& cancel) {
        if (m_ended) {
            return;
        }
        m_ended = true;
        end_child(cancel);
        stop_reader(cancel);
        std::error_code error;
        std::filesystem::remove_all(m_setup.folder, error);
        if (error) {
            logger().warn("cannot remove the capture folder: {}", error.message());
        }
    }

    void warn(std::string text) {
        const std::scoped_lock lock(m_mutex);
        m_warnings.push_back(std::move(text));
    }

    void end_child(const std::stop_token& cancel) {
        if (const auto code = m_setup.child->wait_for(std::chrono::milliseconds(0)); code && *code != 0) {
            warn("PresentMon ended during the capture (exit code " + std::to_string(*code) +
                 "), so the frames it had not yet written are missing");
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + m_options->stop_grace;
        auto terminator = m_options->launch(
            {m_setup.program, {"-session_name", m_setup.session, "-terminate_existing_session"}, m_setup.folder});
        if (!terminator) {
            logger().warn("cannot run PresentMon to end the capture: {}", terminator.error().text());
        }
        if (!wait_until(*m_setup.child, deadline, cancel)) {
            m_setup.child->kill();
            if (cancel.stop_requested()) {
                warn("The stop was interrupted before PresentMon had ended, so the frames it had not yet written "
                     "are missing");
            } else {
                logger().warn("PresentMon did not end within {} ms; ending it", m_options->stop_grace.count());
                warn("PresentMon did not end within " + std::to_string(m_options->stop_grace.count()) +
                     " ms of being asked to and was ended, so the frames it had not yet written are missing");
            }
        }
        if (terminator && !wait_until(**terminator, deadline, cancel)) {
            (*terminator)->kill();
        }
    }

    // Lets the reader make a final pass over what the ended child wrote, then joins it.
    void stop_reader(const std::stop_token& cancel) {
        if (!m_reader.joinable()) {
            return;
        }
        m_last_pass_cancel = cancel; // seen by the reader once it sees m_stopping
        m_stopping = true;
        m_stop.request_stop(); // ends a pass under way at its next read
        m_wake.release();
        m_reader.join();
    }

    void run_reader(CaptureTail tail) {
        std::vector<float> batch;
        while (!m_stopping) {
            const bool more = tail.read_new_rows(batch, m_stop.get_token());
            keep(batch, tail);
            if (!more) {
                (void)m_wake.try_acquire_for(m_options->poll_interval);
            }
        }
        read_to_end(tail, batch);
    }

    // The last passes, begun after the child has ended: everything it wrote,
    // one bounded pass at a time, so memory grows only with the frames kept.
    // The file no longer grows, so the passes are bounded by its size now, and
    // by what a capture this long can hold (a file past that is not
    // PresentMon's doing, and reading it all would hold the stop).
    void read_to_end(CaptureTail& tail, std::vector<float>& batch) {
        std::error_code error;
        const std::uint64_t size = std::filesystem::file_size(m_setup.folder / capture_file_name, error);
        const std::uint64_t left = error || size < tail.position() ? 0 : size - tail.position();
        const auto secs =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_started_at);
        const std::uint64_t cap =
            std::max(min_last_read_cap, static_cast<std::uint64_t>(secs.count() + 1) * last_read_bytes_per_sec);
        std::uint64_t passes = std::min(left, cap) / max_pass_bytes + 2;
        bool more = true;
        while (more && passes-- > 0 && !m_last_pass_cancel.stop_requested()) {
            more = tail.read_new_rows(batch, m_last_pass_cancel);
            keep(batch, tail);
        }
        if (!more) {
            return;
        }
        if (m_last_pass_cancel.stop_requested()) {
            warn("The stop was interrupted before the capture file was read to its end, so frames are missing");
        } else if (left > cap) {
            warn("The capture file holds more than a capture of " + std::to_string(secs.count()) +
                 " s can; its rows past " + std::to_string(cap >> 20) + " MiB were not read, so frames are missing");
        } else {
            warn("The capture file grew after PresentMon had ended; the rows past its end then were not read");
        }
    }

    // Never throws: the reader thread must not end the program, whatever the file holds.
    void keep(std::vector<float>& batch, const CaptureTail& tail) noexcept {
        const std::scoped_lock lock(m_mutex);
        try {
            append_frames(m_frame_times, batch);
            if (const auto& failure = tail.failure(); failure.has_value()) {
                m_reader_failure = *failure;
            }
        } catch (const std::bad_alloc&) {
            m_batch_lost = true; // no memory to say more here: stop says it
        }
        batch.clear();
    }

    std::shared_ptr<const PresentMonOptions> m_options;
    CaptureSetup m_setup;
    std::chrono::steady_clock::time_point m_started_at;
    bool m_ended = false;
    mutable std::mutex m_mutex;
    std::vector<float> m_frame_times;            // guarded by m_mutex
    std::vector<std::string> m_warnings;         // guarded by m_mutex
    std::optional<std::string> m_reader_failure; // guarded by m_mutex
    bool m_batch_lost = false;                   // guarded by m_mutex
    std::stop_token m_last_pass_cancel;          // set before m_stopping
    std::atomic<bool> m_stopping{false};
    std::stop_source m_stop;
    std::binary_semaphore m_wake{0};
    std::thread m_reader;
};

void remove_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

// The new PresentMon is launched and seen to live before the running capture
// is ended, so a start that fails leaves that capture running.
SourceStart launch_capture(const std::shared_ptr<const PresentMonOptions>& shared, const std::string& process_name,
                           const std::filesystem::path& program, const Replaced& replaced) {
    const PresentMonOptions& options = *shared;
    remove_stale_private_dirs("capture", options.capture_root);
    auto folder = make_private_dir("capture", options.capture_root);
    if (!folder) {
        return std::unexpected("Failed to start PresentMon: " + folder.error());
    }
    const std::string session = session_name(*folder);
    auto child = options.launch({program, capture_args(process_name, session), *folder});
    if (!child) {
        remove_folder(*folder);
        return std::unexpected("Failed to start PresentMon: " + child.error().text());
    }
    if (const auto code = (*child)->wait_for(options.early_exit_window)) {
        remove_folder(*folder);
        return std::unexpected("PresentMon exited right after starting (exit code " + std::to_string(*code) + ")");
    }
    replaced.end();
    auto capture = std::make_unique<PresentMonCapture>(
        shared, CaptureSetup{process_name, program, std::move(*folder), session, std::move(*child)});
    try {
        capture->start_reader();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string("Failed to start the frame reader: ") + e.what());
    }
    logger().info("PresentMon started for process: {}", process_name);
    return capture;
}

} // namespace

std::optional<std::filesystem::path> locate_presentmon(const std::filesystem::path& program_dir) {
    for (const auto candidate : candidates) {
        auto path = program_dir / candidate;
        if (is_trusted_program(path)) {
            return path;
        }
    }
    return std::nullopt;
}

FrameSourceStarter presentmon_source(PresentMonOptions options) {
    if (options.program_dir.empty()) {
        options.program_dir = executable_dir();
    }
    // Shared by the starter and every capture it makes.
    auto shared = std::make_shared<const PresentMonOptions>(std::move(options));
    return [shared](const std::string& process_name) -> std::expected<StartStep, std::string> {
        auto program = locate_presentmon(shared->program_dir);
        if (!program) {
            return std::unexpected(std::string(presentmon_not_found_text));
        }
        return [shared, process_name, program = std::move(*program)](const Replaced& replaced) {
            return launch_capture(shared, process_name, program, replaced);
        };
    };
}

} // namespace lorvane::fps_monitor
