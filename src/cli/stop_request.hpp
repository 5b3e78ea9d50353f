// The signals that ask a running tool to end cleanly: SIGINT, SIGTERM and, on
// POSIX, SIGHUP (its terminal went away). The handler only sets a flag that the
// tool's threads poll; each platform supplies stop_request_<platform>.cpp.
#pragma once

namespace lorvane::cli {

// Installs the handlers; until then the signals keep their default action.
void catch_stop_signals();

// True once one of those signals has arrived.
bool stop_requested() noexcept;

} // namespace lorvane::cli
