#include "capture/capturer.hpp"
#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "process/process_name.hpp"

#include <memory>

namespace lorvane {
namespace {

// get_capture_progress: the running capture's figures so far, and how the
// last finished capture was saved, with its warnings.
Json progress_json(const fps_monitor::Capturer& capturer, const CaptureHistory& history) {
    const auto progress = capturer.progress();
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
    out["game_exited"] = optional_json(capturer.game_exit_text());
    return out;
}

CommandEntry capture_control(CommandHandler handler) {
    return {.handler = std::move(handler), .needs_grant = false, .lane = Lane::capture};
}

} // namespace

void add_capture_commands(Dispatcher& dispatcher, fps_monitor::CaptureOptions options,
                          const std::shared_ptr<CaptureHistory>& history) {
    // One capturer for the commands; it ends a running capture when the
    // table (and with it the last of these handlers) is destroyed.
    const auto capturer = std::make_shared<fps_monitor::Capturer>(std::move(options));
    dispatcher.on_cancel([capturer] { capturer->cancel(); });
    dispatcher.add("start_fps_monitor", capture_control([capturer, history](const Json& args) -> CommandResult {
                       auto process_name = decode_process_name(args);
                       if (!process_name) {
                           return std::unexpected(std::move(process_name.error()));
                       }
                       // Refused before anything is launched or a running capture is touched.
                       if (auto error = fps_monitor::process_name_error(*process_name)) {
                           return std::unexpected(std::move(*error));
                       }
                       history->forget_last_save();
                       // The machine is summarised here, on the capture lane, so the save
                       // at the stop (or at the window's close) only writes.
                       history->prepare();
                       if (auto started = capturer->start(*process_name); !started) {
                           return std::unexpected(std::move(started.error()));
                       }
                       return Json(nullptr);
                   }));
    // The figures, and beside them how the capture was saved, so the page
    // needs no second call: saved_id (null when not saved), save_error and
    // the capture's warnings. Saves run on this lane, so the last save is this one.
    dispatcher.add("stop_fps_monitor", capture_control([capturer, history](const Json&) -> CommandResult {
                       auto stats = capturer->stop();
                       if (!stats) {
                           return std::unexpected(std::move(stats.error()));
                       }
                       const auto saved = history->last_save();
                       Json out = fps_monitor::to_json(*stats);
                       out["saved_id"] = optional_json(saved.id);
                       out["save_error"] = optional_json(saved.error);
                       out["warnings"] = saved.warnings;
                       return out;
                   }));
    dispatcher.add("get_fps_status",
                   {.handler = [capturer](const Json&) -> CommandResult { return Json(capturer->is_running()); },
                    .needs_grant = false,
                    .lane = Lane::commands});
    dispatcher.add("get_capture_progress", {.handler = [capturer, history](const Json&) -> CommandResult {
                                                return progress_json(*capturer, *history);
                                            },
                                            .needs_grant = true,
                                            .lane = Lane::commands});
}

} // namespace lorvane
