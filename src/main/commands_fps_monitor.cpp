#include "fps_monitor/fps_monitor.hpp"
#include "main/command_table.hpp"

#include <memory>

namespace lorvane {

void add_fps_monitor_commands(Dispatcher& dispatcher, fps_monitor::FpsMonitorOptions options) {
    // One monitor for the three commands; it ends a running capture when the
    // dispatcher (and with it the last of these bodies) is destroyed.
    const auto monitor = std::make_shared<fps_monitor::FpsMonitor>(std::move(options));
    dispatcher.set(Command::start_fps_monitor, [monitor](const CommandArgs& args) -> CommandResult {
        if (auto started = monitor->start(args.process_name); !started) {
            return std::unexpected(std::move(started.error()));
        }
        return Json(nullptr);
    });
    dispatcher.set(Command::get_fps_status,
                   [monitor](const CommandArgs&) -> CommandResult { return Json(monitor->is_running()); });
    dispatcher.set(Command::stop_fps_monitor, [monitor](const CommandArgs&) -> CommandResult {
        auto stats = monitor->stop();
        if (!stats) {
            return std::unexpected(std::move(stats.error()));
        }
        return fps_monitor::to_json(*stats);
    });
}

} // namespace lorvane
