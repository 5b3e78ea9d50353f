// The running-game scan: which games run now, recognised by the built-in
// catalogue or by an executable inside a Steam library. scan_games is the
// portable decision over a process snapshot; scan_running_games takes the
// snapshot of this machine. No state; any thread, several at once.
#pragma once

#include "common/json.hpp"
#include "game_detect/catalogue.hpp"
#include "game_detect/process_snapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::game_detect {

struct GameInfo {
    std::string process_name; // UTF-8, case kept
    std::uint32_t pid = 0;
    std::optional<std::string> game_name;
    std::optional<std::uint32_t> app_id;
    std::string store; // "steam", "epic" or "unknown"
    bool operator==(const GameInfo&) const = default;
};

// {"process_name","pid","game_name","app_id","source"}, null for absent fields.
Json to_json(const GameInfo& game);

// The recognised games of `processes`, in snapshot order, one per lower-cased name.
std::vector<GameInfo> scan_games(const std::vector<ProcessEntry>& processes, const Catalogue& catalogue);

// A new catalogue and a new snapshot of this machine, scanned.
std::vector<GameInfo> scan_running_games();

} // namespace lorvane::game_detect
