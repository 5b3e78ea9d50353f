// One running capture: the PresentMon child it launched, its one reader thread
// and the frame times read so far. Created and ended by FpsMonitor on the
// commands' thread; the reader thread appends under the monitor's slot lock.
#pragma once

#include "fps_monitor/capture_tail.hpp"
#include "fps_monitor/child_process.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::fps_monitor {

struct SessionSetup {
    std::string process_name;
    std::filesystem::path program; // the PresentMon that was launched, to end it with
    std::unique_ptr<ChildProcess> child;
    std::chrono::steady_clock::time_point started_at;
};

class CaptureSession {
public:
    explicit CaptureSession(SessionSetup setup);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Starts the reader: a pass over `capture_file` every `interval`, each
    // batch appended under `slot_lock`. Throws std::system_error when the
    // system refuses a thread.
    void start_reader(std::filesystem::path capture_file, std::chrono::milliseconds interval, std::mutex& slot_lock);
    // Lets the reader make a final pass, then joins it. Call once the child has ended.
    void stop_reader();

    const std::string& process_name() const { return m_setup.process_name; }
    const std::filesystem::path& program() const { return m_setup.program; }
    // NOLINTNEXTLINE(readability-make-member-function-const): ending the child changes the session
    ChildProcess& child() { return *m_setup.child; }
    std::chrono::steady_clock::time_point started_at() const { return m_setup.started_at; }
    // Guarded by the slot lock while the reader runs.
    std::vector<float>& frame_times() { return m_frame_times; }

private:
    void run_reader(CaptureTail tail, std::chrono::milliseconds interval, std::mutex& slot_lock);

    SessionSetup m_setup;
    std::vector<float> m_frame_times;
    std::atomic<bool> m_stopping{false};
    std::binary_semaphore m_wake{0};
    std::thread m_reader;
};

} // namespace lorvane::fps_monitor
