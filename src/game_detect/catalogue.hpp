// The built-in catalogue of known games, keyed by lower-cased executable name.
// Built afresh on each call; no state. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lorvane::game_detect {

struct KnownGame {
    std::string game_name;
    std::uint32_t app_id; // Steam application id; 0 when the game has none
    bool operator==(const KnownGame&) const = default;
};

using Catalogue = std::unordered_map<std::string, KnownGame>;

// A new catalogue of the 36 known executables.
Catalogue known_games();

// (title, executable) pairs sorted by title bytes, one per title: the answer
// of get_known_games. Of a title's executables the first in the table is kept.
std::vector<std::pair<std::string, std::string>> known_game_list();

} // namespace lorvane::game_detect
