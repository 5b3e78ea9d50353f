/*
 * Adds the hardware queries, which take no arguments and share one wrapper that gives them the
 * same grant and lane settings.
 */
#include "hardware/hardware.hpp"
#include "commands/command_table.hpp"

namespace lorvane {

void add_hardware_commands(Dispatcher& dispatcher) {
    const auto add = [&dispatcher](std::string name, Json (*answer)()) {
        // Captures the function pointer by value, since the handler outlives this call; the
        // lambdas below convert to it only while they capture nothing.
        dispatcher.add(std::move(name), {.handler = [answer](const Json&) -> CommandResult { return answer(); },
                                         .needs_grant = false,
                                         .lane = Lane::commands});
    };
    add("get_cpu_info", [] { return hardware::to_json(hardware::get_cpu_info()); });
    add("get_gpu_info", [] { return hardware::to_json(hardware::get_gpu_info()); });
    add("get_ram_info", [] { return hardware::to_json(hardware::get_ram_info()); });
    add("detect_hardware", [] { return hardware::to_json(hardware::detect_hardware()); });
}

} // namespace lorvane
