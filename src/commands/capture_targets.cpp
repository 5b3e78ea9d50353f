#include "capture/capture_targets.hpp"
#include "commands/command_table.hpp"

namespace lorvane {

void add_capture_target_commands(Dispatcher& dispatcher) {
    // Reads /proc (or asks for the scan) afresh and never waits on a game, so
    // it answers on the commands' lane beside the history.
    dispatcher.add("list_capture_targets", {.handler = [](const Json&) -> CommandResult {
                                                Json targets = Json::array();
                                                for (const auto& target : fps_monitor::list_capture_targets()) {
                                                    targets.push_back(fps_monitor::to_json(target));
                                                }
                                                return targets;
                                            },
                                            .needs_grant = true,
                                            .lane = Lane::commands});
}

} // namespace lorvane
