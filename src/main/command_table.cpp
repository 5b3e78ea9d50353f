#include "main/command_table.hpp"

#include "main/capture_history.hpp"

namespace lorvane {

Dispatcher make_dispatcher() {
    return make_dispatcher(std::make_shared<CaptureHistory>());
}

Dispatcher make_dispatcher(const std::shared_ptr<CaptureHistory>& history) {
    Dispatcher dispatcher;
    add_hardware_commands(dispatcher);
    add_game_detect_commands(dispatcher);
    add_fps_monitor_commands(dispatcher, history);
    add_history_commands(dispatcher, history);
    return dispatcher;
}

} // namespace lorvane
