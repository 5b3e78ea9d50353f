/*
 * Decides which processes of a snapshot are games and describes them for the page. A process goes
 * through the system-name filter, the duplicate check, the catalogue and last the Steam folder
 * test, and the first two can end its turn before the catalogue is asked. Names and paths are
 * lower-cased once at the start of that path, and the helpers compare against lower-case literals,
 * so they must be given lowered text.
 */
#include "game_detect/scan.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

namespace lorvane::game_detect {
namespace {

// Lower-cased name prefixes of Windows and macOS system processes; a prefix
// test, so "svchost.exe" and "system idle process" are caught too.
constexpr std::array<std::string_view, 20> system_process_prefixes = {
    "system",
    "svchost",
    "csrss",
    "conhost",
    "explorer.exe",
    "runtime",
    "dwm",
    "taskhostw",
    "sihost",
    "kernel_task",
    "launchd",
    "windowserver",
    "loginwindow",
    "spotlight",
    "finder",
    "dock",
    "systemuiserver",
    "notificationcenter",
    "airplayuiagent",
    "coreservicesuia",
};

// Runs before the catalogue lookup, so a catalogue entry whose name begins with one of these
// prefixes would not be reported.
bool is_system_process(std::string_view key) {
    return std::ranges::any_of(system_process_prefixes, [&](std::string_view p) { return key.starts_with(p); });
}

// The Steam test comes first, so a path that contains both words counts as "steam".
std::string store_of(const std::optional<std::string>& lower_path) {
    if (!lower_path) {
        return "unknown";
    }
    if (lower_path->contains("steam")) {
        return "steam";
    }
    return lower_path->contains("epic games") ? "epic" : "unknown";
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// "steamapps" SEP "common" SEP at `at`, either separator accepted.
bool library_folder_at(std::string_view path, std::size_t at) {
    constexpr std::string_view steamapps = "steamapps";
    constexpr std::string_view common = "common";
    std::string_view rest = path.substr(at);
    // The size check guards the index that follows it: a path ending in "steamapps" has no
    // character there to test.
    if (!rest.starts_with(steamapps) || rest.size() <= steamapps.size() || !is_separator(rest[steamapps.size()])) {
        return false;
    }
    rest.remove_prefix(steamapps.size() + 1);
    return rest.starts_with(common) && rest.size() > common.size() && is_separator(rest[common.size()]);
}

// The game's folder in a Steam library: the piece after the first
// "steamapps/common/" up to the next separator; absent without that folder.
std::optional<std::string> library_folder_name(std::string_view lower_path) {
    // 17 characters. The length also holds for backslashes, because library_folder_at accepts
    // exactly one separator, of either kind, after each word.
    constexpr std::size_t prefix_length = std::string_view("steamapps/common/").size();
    // A hit that is not followed by the common folder does not end the search: in
    // "/steamapps_old/steamapps/common/foo/foo.exe" the first hit fails, the second matches and
    // the result is "foo".
    for (std::size_t at = lower_path.find("steamapps"); at != std::string_view::npos;
         at = lower_path.find("steamapps", at + 1)) {
        if (library_folder_at(lower_path, at)) {
            const std::string_view rest = lower_path.substr(at + prefix_length);
            return std::string(rest.substr(0, rest.find_first_of("/\\")));
        }
    }
    return std::nullopt;
}

// Looser than library_folder_at: the two words may stand anywhere in the path. A process can
// therefore be listed as a Steam game while library_folder_name finds no folder, and its game_name
// is then absent.
bool in_steam_library(std::string_view lower_path) {
    return lower_path.contains("steamapps") && lower_path.contains("common");
}

} // namespace

Json to_json(const GameInfo& game) {
    Json json = Json::object();
    json["process_name"] = game.process_name;
    json["pid"] = game.pid;
    json["game_name"] = optional_json(game.game_name);
    json["app_id"] = optional_json(game.app_id);
    json["source"] = game.store;
    return json;
}

std::vector<GameInfo> scan_games(const std::vector<ProcessEntry>& processes, const Catalogue& catalogue) {
    std::vector<GameInfo> games;
    std::unordered_set<std::string> reported;
    for (const ProcessEntry& process : processes) {
        std::string key = to_lower(process.name);
        if (key.empty() || is_system_process(key) || reported.contains(key)) {
            continue;
        }
        std::optional<std::string> lower_path;
        if (process.path) {
            lower_path = to_lower(*process.path);
        }
        // The catalogue wins over the path, so a known game keeps its catalogue title and id even
        // inside a Steam library. An id of 0 there means none and becomes an absent app_id.
        if (const auto known = catalogue.find(key); known != catalogue.end()) {
            const auto& [title, app_id] = known->second;
            games.push_back({to_utf8_lossy(process.name), process.pid, title,
                             app_id == 0 ? std::nullopt : std::optional(app_id), store_of(lower_path)});
        } else if (lower_path && in_steam_library(*lower_path)) {
            games.push_back(
                {to_utf8_lossy(process.name), process.pid, library_folder_name(*lower_path), std::nullopt, "steam"});
        } else {
            continue;
        }
        // Marked only once reported, so a process passed over for lack of a path does not hide a
        // later one of the same name that has one. The move is the last use of key.
        reported.insert(std::move(key));
    }
    return games;
}

std::vector<GameInfo> scan_running_games() {
    return scan_games(take_process_snapshot(), known_games());
}

} // namespace lorvane::game_detect
