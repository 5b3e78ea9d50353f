// One lane of the page's commands: a thread of its own, so that a command that
// waits (starting or stopping a capture, a long scan) never holds up the
// window, nor the commands of another lane.
// Jobs run one at a time, in the order they were posted, each exactly once.
// post() may be called from any thread; destruction runs the jobs already
// posted, then ends the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lorvane::shell {

class CommandQueue {
public:
    CommandQueue();
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    void post(std::function<void()> job);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker; // last: starts once the members above exist
};

} // namespace lorvane::shell
