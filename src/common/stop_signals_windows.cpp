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

void on_stop_signal(int signal) {
    g_stop.store(true);
    // The C runtime resets the handler before calling it.
    std::signal(signal, on_stop_signal);
}

} // namespace

void catch_stop_signals() {
    // Ctrl-C, Ctrl-Break; a closed console ends the process, and the capture's
    // job object then ends PresentMon with it.
    for (const int signal : {SIGINT, SIGTERM, SIGBREAK}) {
        std::signal(signal, on_stop_signal);
    }
}

bool stop_requested() noexcept {
    return g_stop.load();
}

} // namespace lorvane
