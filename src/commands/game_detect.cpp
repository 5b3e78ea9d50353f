#include "commands/command_table.hpp"
#include "game_detect/catalogue.hpp"
#include "game_detect/scan.hpp"

namespace lorvane {

void add_game_detect_commands(Dispatcher& dispatcher) {
    dispatcher.set(Command::get_known_games, [](const CommandArgs&) -> CommandResult {
        Json pairs = Json::array();
        for (const auto& [title, executable] : game_detect::known_game_list()) {
            pairs.push_back({title, executable});
        }
        return pairs;
    });
    dispatcher.set(Command::scan_running_games, [](const CommandArgs&) -> CommandResult {
        Json games = Json::array();
        for (const auto& game : game_detect::scan_running_games()) {
            games.push_back(game_detect::to_json(game));
        }
        return games;
    });
}

} // namespace lorvane
