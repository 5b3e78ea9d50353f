#include "cli/stop_request.hpp"

#include <csignal>
#include <initializer_list>

namespace lorvane::cli {
namespace {

// A signal handler can reach nothing but a global.
volatile std::sig_atomic_t g_stop = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void on_stop_signal(int) {
    g_stop = 1;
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
    return g_stop != 0;
}

} // namespace lorvane::cli
