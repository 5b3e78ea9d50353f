#include "fps_monitor/fps_monitor.hpp"
#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "fps_monitor/process_name.hpp"

#include <memory>

namespace lorvane {
namespace {

// get_capture_progress: the running capture's figures so far, and how the
// last finished capture was saved, with its warnings.
Json progress_json(const fps_monitor::FpsMonitor& monitor, const CaptureHistory& history) {
    const auto progress = monitor.progress();
    const auto last = history.last_save();
    Json out = Json::object();
    out["running"] = progress.has_value();
    out["process_name"] = progress ? Json(progress->process_name) : Json(nullptr);
    out["elapsed_secs"] = progress ? progress->elapsed_secs : 0.0;
    out["frames"] = progress ? progress->frames : 0U;
    out["recent_fps"] = progress ? optional_json(progress->recent_fps) : Json(nullptr);
    out["last_saved_id"] = optional_json(last.id);
    out["last_save_error"] = optional_json(last.error);
    out["last_warnings"] = last.warnings;
    return out;
}

} // namespace

void add_fps_monitor_commands(Dispatcher& dispatcher, fps_monitor::FpsMonitorOptions options,
                              const std::shared_ptr<CaptureHistory>& history) {
    // One monitor for the commands; it ends a running capture when the
    // dispatcher (and with it the last of these bodies) is destroyed.
    const auto monitor = std::make_shared<fps_monitor::FpsMonitor>(std::move(options));
    dispatcher.on_cancel([monitor] { monitor->cancel(); });
    dispatcher.set(Command::start_fps_monitor, [monitor, history](const CommandArgs& args) -> CommandResult {
        // Refused before anything is launched or a running capture is touched.
        if (auto error = fps_monitor::process_name_error(args.process_name)) {
            return std::unexpected(std::move(*error));
        }
        history->forget_last_save();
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
    dispatcher.add("get_capture_progress",
                   [monitor, history](const Json&) -> CommandResult { return progress_json(*monitor, *history); });
}

} // namespace lorvane
