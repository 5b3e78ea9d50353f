#include "cli/stop_request.hpp"

#include <csignal>
#include <initializer_list>

namespace lorvane::cli {
namespace {

// A signal handler can reach nothing but a global.
volatile std::sig_atomic_t g_stop = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void on_stop_signal(int signal) {
    g_stop = 1;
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
    return g_stop != 0;
}

} // namespace lorvane::cli
