/*
 * Builds the finished table by letting each module add its commands to one dispatcher, with a
 * single shared history behind the capture, history and set commands.
 */
#include "commands/command_table.hpp"

#include "commands/auto_capture.hpp"
#include "commands/capture_history.hpp"

namespace lorvane {

Dispatcher make_dispatcher(fps_monitor::CaptureOptions capture, std::shared_ptr<CaptureHistory> history) {
    if (!history) {
        history = std::make_shared<CaptureHistory>();
    }
    // The capture list moves the caller's hook into `then` before the assignment replaces it, and
    // this must come before `capture` is moved away below.
    capture.on_finished = [history, then = std::move(capture.on_finished)](const fps_monitor::FinishedCapture& done) {
        history->record(done);
        if (then) {
            then(done);
        }
    };
    Dispatcher dispatcher;
    add_hardware_commands(dispatcher);
    add_game_detect_commands(dispatcher);
    add_capture_commands(dispatcher, std::move(capture), history);
    add_history_commands(dispatcher, history);
    add_set_commands(dispatcher, history);
    add_capture_target_commands(dispatcher);
    add_auto_capture_commands(dispatcher);
    return dispatcher;
}

} // namespace lorvane
