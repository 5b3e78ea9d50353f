// The program's command table: which module answers each command, whether it
// needs a grant and which lane runs it. Each module's commands are wired in a
// file of their own (src/commands/<module>.cpp).
#pragma once

#include "capture/capturer.hpp"
#include "commands/dispatcher.hpp"

#include <memory>

namespace lorvane {

class CaptureHistory;

// A table with every command of the program. The state that handlers share
// (a running capture, the capture history) lives as long as the table does. Every finished capture is saved in
// `history` (the user's own unless given), then handed to `capture.on_finished` if set.
Dispatcher make_dispatcher(fps_monitor::CaptureOptions capture = {}, std::shared_ptr<CaptureHistory> history = nullptr);

void add_game_detect_commands(Dispatcher& dispatcher);
void add_hardware_commands(Dispatcher& dispatcher);
// start/stop/get_fps_status and get_capture_progress.
void add_capture_commands(Dispatcher& dispatcher, fps_monitor::CaptureOptions options,
                          const std::shared_ptr<CaptureHistory>& history);
// list_captures, get_capture, delete_capture, export_capture, save_report, rename_capture,
// set_capture_note, save_capture_file, import_capture.
void add_history_commands(Dispatcher& dispatcher, const std::shared_ptr<CaptureHistory>& history);
// list_sets, save_set, get_set, set_pass_excluded, set_outlier_pct.
void add_set_commands(Dispatcher& dispatcher, const std::shared_ptr<CaptureHistory>& history);
// list_capture_targets.
void add_capture_target_commands(Dispatcher& dispatcher);

// A command on the history: granted windows only, on the commands' lane, so a stop
// that waits never holds it up.
CommandEntry history_command(CommandHandler handler);

} // namespace lorvane
