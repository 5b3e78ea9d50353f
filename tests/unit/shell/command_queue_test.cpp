/*
 * Exercises the queue through effects its jobs leave behind: an order list, a running count and a
 * thread id. Posted jobs must run singly, in posting order and on another thread, and a job that
 * throws must not stop later ones. Destroying the queue finishes the posted work, so results are
 * read after that point without a lock.
 */
#include "shell/command_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lorvane::shell {
namespace {

TEST(CommandQueue, RunsJobsOffTheCallerOneAtATimeInOrder) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    std::thread::id worker;
    {
        CommandQueue queue;
        for (int i = 0; i < 200; ++i) {
            queue.post([&, i] {
                // fetch_add returns the count before the increment, so anything but 0 means
                // another job had not yet finished.
                overlapped = overlapped || running.fetch_add(1) != 0;
                worker = std::this_thread::get_id();
                if (i == 3) {
                    throw std::runtime_error("a job that fails"); // the queue goes on
                }
                order.push_back(i);
                running.fetch_sub(1);
            });
            if (i == 3) {
                // Job 3 throws before its own decrement. This job runs ahead of job 4, which would
                // otherwise see 1 and report an overlap.
                queue.post([&] { running.fetch_sub(1); }); // the failed job's count
            }
        }
    } // the destructor runs what was posted, then ends the thread
    EXPECT_FALSE(overlapped);
    EXPECT_NE(worker, std::this_thread::get_id());
    ASSERT_EQ(order.size(), 199U);
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_LT(order[i - 1], order[i]);
    }
}

TEST(CommandQueue, ABlockedJobDoesNotBlockThePoster) {
    CommandQueue queue;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> second_ran;
    queue.post([released] { released.wait(); });
    queue.post([&second_ran] { second_ran.set_value(); });
    // post() returned at once although the first job waits.
    auto second = second_ran.get_future();
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Must come before the queue is destroyed, as its destructor would wait for the blocked job.
    release.set_value();
    EXPECT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace
} // namespace lorvane::shell
