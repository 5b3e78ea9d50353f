#include "main/command_table.hpp"

namespace lorvane {

void add_fps_monitor_commands(Dispatcher&) {}

} // namespace lorvane
