/*
 * Fills a new dispatcher through three registration functions; the capture options are moved into
 * the only one taking them.
 */
#include "main/command_table.hpp"

namespace lorvane {

Dispatcher make_dispatcher(fps_monitor::FpsMonitorOptions capture) {
    Dispatcher dispatcher;
    add_hardware_commands(dispatcher);
    add_game_detect_commands(dispatcher);
    add_fps_monitor_commands(dispatcher, std::move(capture));
    return dispatcher;
}

} // namespace lorvane
