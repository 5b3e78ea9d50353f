#include "hardware/hardware.hpp"
#include "commands/command_table.hpp"

namespace lorvane {

void add_hardware_commands(Dispatcher& dispatcher) {
    dispatcher.set(Command::get_cpu_info,
                   [](const CommandArgs&) -> CommandResult { return hardware::to_json(hardware::get_cpu_info()); });
    dispatcher.set(Command::get_ram_info,
                   [](const CommandArgs&) -> CommandResult { return hardware::to_json(hardware::get_ram_info()); });
    dispatcher.set(Command::get_gpu_info,
                   [](const CommandArgs&) -> CommandResult { return hardware::to_json(hardware::get_gpu_info()); });
    dispatcher.set(Command::detect_hardware,
                   [](const CommandArgs&) -> CommandResult { return hardware::to_json(hardware::detect_hardware()); });
}

} // namespace lorvane
