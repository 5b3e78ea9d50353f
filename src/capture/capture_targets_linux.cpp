/*
 * Builds the target list from one process snapshot, which both the game scan and the MangoHud
 * check work on.
 */
#include "capture/capture_targets.hpp"
#include "capture/mangohud/mangohud_target.hpp"
#include "game_detect/process_snapshot_linux.hpp"

namespace lorvane::fps_monitor {

std::vector<CaptureTarget> list_capture_targets() {
    auto processes = game_detect::take_process_snapshot("/");
    const auto games = game_detect::scan_games(processes, game_detect::known_games());
    // The scan must come before this move. A game without checked facts counts as having no
    // MangoHud.
    return capture_targets(games, check_mangohud_processes(std::move(processes)), MangoHudFacts{});
}

} // namespace lorvane::fps_monitor
