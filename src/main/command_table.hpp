// The command table: which module body answers each of the nine commands and
// the commands beyond them. Each module's commands are wired in a file of
// their own (commands_*.cpp).
#pragma once

#include "main/dispatcher.hpp"

#include <memory>

namespace lorvane {

class CaptureHistory;

// A dispatcher with every command of the program set. The state that bodies
// share (a running capture, the capture history) lives as long as the
// dispatcher does.
Dispatcher make_dispatcher();
// The same over a given history (tests point it at a folder of their own).
Dispatcher make_dispatcher(const std::shared_ptr<CaptureHistory>& history);

void add_game_detect_commands(Dispatcher& dispatcher);
void add_hardware_commands(Dispatcher& dispatcher);
// start/stop/get_fps_status and get_capture_progress; every finished capture
// goes into `history`.
void add_fps_monitor_commands(Dispatcher& dispatcher, const std::shared_ptr<CaptureHistory>& history);
// list_captures, get_capture, delete_capture, export_capture.
void add_history_commands(Dispatcher& dispatcher, const std::shared_ptr<CaptureHistory>& history);

} // namespace lorvane
