#include "fps_monitor/capture_session.hpp"

namespace lorvane::fps_monitor {

CaptureSession::CaptureSession(SessionSetup setup) : m_setup(std::move(setup)) {}

CaptureSession::~CaptureSession() {
    // The owner normally ends the child first; this only guards a forgotten session.
    m_setup.child->kill();
    stop_reader();
}

void CaptureSession::start_reader(std::filesystem::path capture_file, std::chrono::milliseconds interval,
                                  std::mutex& slot_lock) {
    CaptureTail tail(std::move(capture_file), m_setup.process_name);
    m_reader = std::thread([this, tail = std::move(tail), interval, &slot_lock]() mutable {
        run_reader(std::move(tail), interval, slot_lock);
    });
}

void CaptureSession::stop_reader() {
    if (!m_reader.joinable()) {
        return;
    }
    m_stopping = true;
    m_wake.release();
    m_reader.join();
}

void CaptureSession::run_reader(CaptureTail tail, std::chrono::milliseconds interval, std::mutex& slot_lock) {
    std::vector<float> batch;
    while (true) {
        // A pass that begins after the stop request is the last: it sees all the ended child wrote.
        const bool last_pass = m_stopping;
        tail.read_new_rows(batch);
        if (!batch.empty()) {
            const std::lock_guard lock(slot_lock);
            m_frame_times.insert(m_frame_times.end(), batch.begin(), batch.end());
        }
        batch.clear();
        if (last_pass) {
            return;
        }
        (void)m_wake.try_acquire_for(interval);
    }
}

} // namespace lorvane::fps_monitor
