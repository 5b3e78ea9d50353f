/*
 * Adds no hardware commands: the dispatcher passed in is left unchanged.
 */
#include "main/command_table.hpp"

namespace lorvane {

void add_hardware_commands(Dispatcher&) {}

} // namespace lorvane
