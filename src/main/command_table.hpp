// The command table: which module body answers each of the nine commands.
// Each module's commands are wired in a file of their own (commands_*.cpp).
#pragma once

#include "fps_monitor/fps_monitor.hpp"
#include "main/dispatcher.hpp"

namespace lorvane {

// A dispatcher with every command of the program set. The state that bodies
// share (a running capture) lives as long as the dispatcher does.
Dispatcher make_dispatcher(fps_monitor::FpsMonitorOptions capture = {});

void add_game_detect_commands(Dispatcher& dispatcher);
void add_hardware_commands(Dispatcher& dispatcher);
void add_fps_monitor_commands(Dispatcher& dispatcher, fps_monitor::FpsMonitorOptions options);

} // namespace lorvane
