// The signals that ask a running command-line tool to end cleanly: SIGINT,
// SIGTERM and, on Linux, SIGHUP (its terminal went away); Ctrl-Break on Windows.
// The one place they are caught for lorvane-cli's long-running commands
// (capture, watch). The handler only sets a flag that the tool's threads poll;
// each platform supplies stop_signals_<platform>.cpp.
#pragma once

namespace lorvane {

// Installs the handlers; until then the signals keep their default action.
void catch_stop_signals();

// True once one of those signals has arrived.
bool stop_requested() noexcept;

} // namespace lorvane
