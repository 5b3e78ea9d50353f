/*
 * Measures a process's frames by running PresentMon as a child that writes into a private folder,
 * while a reader thread follows that file and gathers frame times in a vector under a mutex. A
 * start has two steps: the first finds the program, the second ends the replaced capture, makes
 * the folder, launches the child and starts the reader. The live figures come from the vector as
 * it grows. A stop hands the frames over after the clean-up, which the destructor does too if no
 * stop came before.
 */
#include "fps_monitor/presentmon_source.hpp"

#include "common/paths.hpp"
#include "fps_monitor/capture_tail.hpp"
#include "fps_monitor/fps_log.hpp"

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

// Tried in this order, relative to program_dir: a copy in bin wins over one directly in the
// folder.
constexpr std::array<std::string_view, 2> candidates = {"bin/PresentMon.exe", "PresentMon.exe"};

// The child runs in the capture's folder, so the output name stays relative.
std::vector<std::string> capture_args(const std::string& process_name) {
    // The output name has to be the one start_reader() opens, or the tail would follow a file the
    // child never writes.
    return {"-stop_existing_session",       "-process_name",    process_name, "-output_file",
            std::string(capture_file_name), "-no_console_stats"};
}

struct CaptureSetup {
    std::string process_name;
    std::filesystem::path program;
    std::filesystem::path folder;
    std::unique_ptr<ChildProcess> child;
};

class PresentMonCapture final : public FrameSource {
public:
    PresentMonCapture(std::shared_ptr<const PresentMonOptions> options, CaptureSetup setup)
        : m_options(std::move(options)), m_setup(std::move(setup)) {}
    ~PresentMonCapture() override { end(); }
    PresentMonCapture(const PresentMonCapture&) = delete;
    PresentMonCapture& operator=(const PresentMonCapture&) = delete;

    // Throws std::system_error when the system refuses a thread.
    void start_reader() {
        CaptureTail tail(m_setup.folder / capture_file_name, m_setup.process_name);
        // The thread works on this object's members, so the object must stay in place and join it
        // before they go: copying is deleted and the destructor runs end().
        m_reader = std::thread([this, tail = std::move(tail)]() mutable { run_reader(std::move(tail)); });
    }

    std::string_view name() const override { return "PresentMon"; }

    std::uint64_t frames_so_far() const override {
        const std::scoped_lock lock(m_mutex);
        return m_frame_times.size();
    }

    std::optional<double> recent_fps() const override {
        const std::scoped_lock lock(m_mutex);
        return recent_rate(m_frame_times);
    }

    using FrameSource::stop;
    std::expected<SourceFrames, std::string> stop(std::stop_token /*cancel*/) override {
        end();
        // Locked only after end(): the reader's last pass takes this mutex in keep(), so joining
        // the thread with it held would deadlock.
        const std::scoped_lock lock(m_mutex);
        // The frames read before a failure still count; the stop says that some may be missing.
        if (m_batch_lost) {
            // Takes the place of a failure the tail reported, if there was one.
            m_reader_failure = "out of memory while keeping the frames read";
        }
        if (m_reader_failure) {
            logger().error("the capture's frame reader failed, so its figures may lack frames: {}", *m_reader_failure);
        }
        return SourceFrames{std::move(m_frame_times), std::nullopt};
    }

private:
    // Does its work once, for stop() or the destructor, whichever comes first. m_ended is a plain
    // flag outside the mutex, so two calls must not overlap.
    void end() {
        if (m_ended) {
            return;
        }
        m_ended = true;
        // The child ends first so that the reader's last pass finds all it wrote. The folder goes
        // last, as both still use it until then.
        end_child();
        stop_reader();
        std::error_code error;
        std::filesystem::remove_all(m_setup.folder, error);
        if (error) {
            logger().warn("cannot remove the capture folder: {}", error.message());
        }
    }

    // Ends the session through a second run of PresentMon, so that the child can exit by itself;
    // kill is the fallback. The child gets a full stop_grace, the terminator what is left of a
    // grace counted from before its launch. With 3000 ms and a child gone after 1000 ms, about
    // 2000 ms remain; if the child used it all, the wait is 0 ms and a terminator still running is
    // killed.
    void end_child() {
        const auto deadline = std::chrono::steady_clock::now() + m_options->stop_grace;
        auto terminator = m_options->launch({m_setup.program, {"-terminate_existing_session"}, m_setup.folder});
        if (!terminator) {
            logger().warn("cannot run PresentMon to end the capture: {}", terminator.error().text());
        }
        if (!m_setup.child->wait_for(m_options->stop_grace)) {
            logger().warn("PresentMon did not end within {} ms; ending it", m_options->stop_grace.count());
            m_setup.child->kill();
        }
        if (terminator) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!(*terminator)->wait_for(std::max(left, std::chrono::milliseconds(0)))) {
                (*terminator)->kill();
            }
        }
    }

    // Lets the reader make a final pass over what the ended child wrote, then joins it.
    void stop_reader() {
        if (!m_reader.joinable()) {
            return;
        }
        // Set before the stop request, so that a pass the request cuts short is followed by one
        // that sees the flag and runs in full. The release then ends a wait between passes at
        // once.
        m_stopping = true;
        m_stop.request_stop(); // ends a pass under way at its next read
        m_wake.release();
        m_reader.join();
    }

    void run_reader(CaptureTail tail) {
        std::vector<float> batch;
        while (true) {
            // A pass that begins after the stop request is the last: it sees all the ended child wrote.
            // It is not cut short, and a pass reads a bounded amount, so it ends soon.
            const bool last_pass = m_stopping;
            const bool more = tail.read_new_rows(batch, last_pass ? std::stop_token{} : m_stop.get_token());
            keep(batch, tail);
            if (last_pass) {
                return;
            }
            // Sleeps only when the pass reported nothing more to read, so a backlog is worked off
            // without pauses.
            if (!more) {
                (void)m_wake.try_acquire_for(m_options->poll_interval);
            }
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
        // Cleared after a failed append too, so the next pass does not add these rows again.
        batch.clear();
    }

    std::shared_ptr<const PresentMonOptions> m_options;
    CaptureSetup m_setup;
    bool m_ended = false;
    mutable std::mutex m_mutex;
    std::vector<float> m_frame_times;            // guarded by m_mutex
    std::optional<std::string> m_reader_failure; // guarded by m_mutex
    bool m_batch_lost = false;                   // guarded by m_mutex
    std::atomic<bool> m_stopping{false};
    std::stop_source m_stop;
    std::binary_semaphore m_wake{0};
    std::thread m_reader;
};

// For starts that fail before a capture owns the folder. Its own error is dropped: the caller
// reports why the start failed.
void remove_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

SourceStart launch_capture(const std::shared_ptr<const PresentMonOptions>& shared, const std::string& process_name,
                           const std::filesystem::path& program) {
    const PresentMonOptions& options = *shared;
    auto folder = make_private_dir("capture", options.capture_root);
    if (!folder) {
        return std::unexpected("Failed to start PresentMon: " + folder.error());
    }
    auto child = options.launch({program, capture_args(process_name), *folder});
    if (!child) {
        remove_folder(*folder);
        return std::unexpected("Failed to start PresentMon: " + child.error().text());
    }
    // An exit code within the window means a failed start; none means the child still runs, so a
    // good start waits the window out.
    if (const auto code = (*child)->wait_for(options.early_exit_window)) {
        remove_folder(*folder);
        return std::unexpected("PresentMon exited right after starting (exit code " + std::to_string(*code) + ")");
    }
    // From here the capture owns child and folder: if start_reader() throws, its destructor ends
    // the one and removes the other.
    auto capture = std::make_unique<PresentMonCapture>(
        shared, CaptureSetup{process_name, program, std::move(*folder), std::move(*child)});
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
        // Looked up before the replaced capture is touched, so a missing PresentMon leaves that
        // one running.
        auto program = locate_presentmon(shared->program_dir);
        if (!program) {
            return std::unexpected(std::string(presentmon_not_found_text));
        }
        return [shared, process_name, program = std::move(*program)](const Replaced& replaced) {
            // Must come before the launch: ending the old capture terminates the existing session,
            // which would otherwise be the new child's. If the launch then fails, the old capture
            // is already gone.
            replaced.end();
            return launch_capture(shared, process_name, program);
        };
    };
}

} // namespace lorvane::fps_monitor
