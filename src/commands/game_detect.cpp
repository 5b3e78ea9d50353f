/*
 * Adds two commands, one answering the list of known games and the other a scan made anew on each
 * call. Both ignore their arguments and need no grant.
 */
#include "commands/command_table.hpp"
#include "game_detect/catalogue.hpp"
#include "game_detect/scan.hpp"

namespace lorvane {

void add_game_detect_commands(Dispatcher& dispatcher) {
    dispatcher.add("get_known_games", {.handler = [](const Json&) -> CommandResult {
                                           // Starting from an array rather than a default Json
                                           // makes an empty list answer [] and not null.
                                           Json pairs = Json::array();
                                           for (const auto& [title, executable] : game_detect::known_game_list()) {
                                               // The braces make a two-element array, so each game
                                               // goes out as [title, executable] and not as an
                                               // object with keys.
                                               pairs.push_back({title, executable});
                                           }
                                           return pairs;
                                       },
                                       .needs_grant = false,
                                       .lane = Lane::commands});
    dispatcher.add("scan_running_games", {.handler = [](const Json&) -> CommandResult {
                                              Json games = Json::array();
                                              for (const auto& game : game_detect::scan_running_games()) {
                                                  games.push_back(game_detect::to_json(game));
                                              }
                                              return games;
                                          },
                                          .needs_grant = false,
                                          .lane = Lane::commands});
}

} // namespace lorvane
