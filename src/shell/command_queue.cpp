#include "shell/command_queue.hpp"

namespace lorvane::shell {

CommandQueue::CommandQueue() : m_worker([this] { run(); }) {}

CommandQueue::~CommandQueue() {
    {
        const std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void CommandQueue::post(std::function<void()> job) {
    {
        const std::scoped_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CommandQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return; // stopping, and nothing left to run
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (...) { // NOLINT(bugprone-empty-catch): a job answers its own failures; the thread must go on
        }
    }
}

} // namespace lorvane::shell
