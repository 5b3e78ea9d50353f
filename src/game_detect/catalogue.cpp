/*
 * Holds a fixed table of executables and their games and builds two views of it on request. One is
 * a hash map for looking a game up by its executable, the other a title list with one executable
 * per title. Both go through the same rows and lower-case the executable as they copy it, so a
 * lookup in the map needs a lower-cased name too.
 */
#include "game_detect/catalogue.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace lorvane::game_detect {
namespace {

struct Row {
    std::string_view executable;
    std::string_view game_name;
    std::uint32_t app_id;
};

// The size is spelled out and must follow the rows: one row too many does not compile, while one
// too few leaves an empty row at the end that both functions would pass on. Row order matters
// where a title has two executables.
constexpr std::array<Row, 36> rows = {{
    {"gta5.exe", "Grand Theft Auto V", 271590},
    {"eldenring.exe", "Elden Ring", 1245620},
    {"cyberpunk2077.exe", "Cyberpunk 2077", 1091500},
    {"witcher3.exe", "The Witcher 3", 292030},
    {"rdr2.exe", "Red Dead Redemption 2", 1174180},
    {"cs2.exe", "Counter-Strike 2", 730},
    {"dota2.exe", "Dota 2", 570},
    {"valorant.exe", "VALORANT", 0},
    {"pubg.exe", "PUBG: Battlegrounds", 578080},
    {"tslgame.exe", "PUBG: Battlegrounds", 578080},
    {"r5apex.exe", "Apex Legends", 1172470},
    {"baldursgate3.exe", "Baldur's Gate 3", 1086940},
    {"bg3.exe", "Baldur's Gate 3", 1086940},
    {"sekiro.exe", "Sekiro: Shadows Die Twice", 814380},
    {"darksoulsiii.exe", "Dark Souls III", 374320},
    {"monsterhunterworld.exe", "Monster Hunter: World", 582010},
    {"monsterhunterwilds.exe", "Monster Hunter Wilds", 2246340},
    {"palworld.exe", "Palworld", 1623730},
    {"helldivers2.exe", "Helldivers 2", 553850},
    {"forzahorizon5.exe", "Forza Horizon 5", 1551360},
    {"nms.exe", "No Man's Sky", 275850},
    {"b1-wukong-win64-shipping.exe", "Black Myth: Wukong", 2358720},
    {"valheim.exe", "Valheim", 892970},
    {"stardewvalley.exe", "Stardew Valley", 413150},
    {"terraria.exe", "Terraria", 105600},
    {"rust.exe", "Rust", 252490},
    {"factorio.exe", "Factorio", 427520},
    {"hades.exe", "Hades", 1145360},
    {"hollowknight.exe", "Hollow Knight", 367520},
    {"celeste.exe", "Celeste", 504230},
    {"cuphead.exe", "Cuphead", 268910},
    {"satisfactory.exe", "Satisfactory", 526870},
    {"stellaris.exe", "Stellaris", 281990},
    {"rimworldwin64.exe", "RimWorld", 294100},
    {"starfield.exe", "Starfield", 1716740},
    {"fallout4.exe", "Fallout 4", 377160},
}};

} // namespace

Catalogue known_games() {
    Catalogue catalogue;
    catalogue.reserve(rows.size());
    for (const Row& row : rows) {
        // Should an executable stand in two rows, the later one wins here.
        catalogue.insert_or_assign(to_lower(row.executable), KnownGame{std::string(row.game_name), row.app_id});
    }
    return catalogue;
}

std::vector<std::pair<std::string, std::string>> known_game_list() {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(rows.size());
    for (const Row& row : rows) {
        pairs.emplace_back(std::string(row.game_name), to_lower(row.executable));
    }
    // std::string compares bytes as unsigned char, so this is UTF-8 byte order.
    std::ranges::stable_sort(pairs, {}, &std::pair<std::string, std::string>::first);
    // unique drops only neighbours, hence the sort by title first. The sort is stable, so equal
    // titles stay in table order: pubg.exe comes before tslgame.exe and is the one kept.
    const auto dup = std::ranges::unique(pairs, {}, &std::pair<std::string, std::string>::first);
    pairs.erase(dup.begin(), dup.end());
    return pairs;
}

} // namespace lorvane::game_detect
