#include "common/stop_signals.hpp"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace lorvane {
namespace {

// A signal handler can reach nothing but a global, and the flag is read from
// other threads too: a lock-free atomic is safe for both.
std::atomic<bool> g_stop{false}; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
static_assert(std::atomic<bool>::is_always_lock_free);

void on_stop_signal(int) {
    g_stop.store(true);
}

} // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

bool stop_requested() noexcept {
    return g_stop.load();
}

} // namespace lorvane
