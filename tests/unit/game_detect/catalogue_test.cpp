/*
 * Checks the built-in table of game executables from two sides: directly, as a map from file name
 * to title and app id, and through the dispatcher's get_known_games command, which turns it into a
 * JSON list. A process name is lower-cased first and then looked up, so the keys must already be
 * lower case. The command's answer holds one title and executable pair per title, and the last
 * test feeds those executables back into the map to show that both views agree.
 */
#include "commands/command_table.hpp"
#include "common/text.hpp"
#include "game_detect/catalogue.hpp"

#include <gtest/gtest.h>

namespace lorvane::game_detect {
namespace {

TEST(Catalogue, HoldsThe36ExecutablesUnderLowerCaseKeys) {
    const Catalogue catalogue = known_games();
    EXPECT_EQ(catalogue.size(), 36u);
    for (const auto& [key, game] : catalogue) {
        EXPECT_EQ(key, to_lower(key));
        EXPECT_TRUE(key.ends_with(".exe")) << key;
    }
    // An app id of 0 marks a game without a Steam id; the scan reports it as absent.
    EXPECT_EQ(catalogue.at("valorant.exe"), (KnownGame{"VALORANT", 0}));
    EXPECT_EQ(catalogue.at("b1-wukong-win64-shipping.exe"), (KnownGame{"Black Myth: Wukong", 2358720}));
    // Executables may share a title and id, which is why 36 keys give only 34 titles in the
    // command's answer.
    EXPECT_EQ(catalogue.at("tslgame.exe"), catalogue.at("pubg.exe"));
}

TEST(Catalogue, LookUpIsExactAfterLowerCasing) {
    const Catalogue catalogue = known_games();
    const auto cs2 = catalogue.find(to_lower("CS2.EXE"));
    ASSERT_NE(cs2, catalogue.end());
    EXPECT_EQ(cs2->second, (KnownGame{"Counter-Strike 2", 730}));
    // The map does no suffix handling: a name without its extension misses, and so does one with
    // something after it.
    EXPECT_FALSE(catalogue.contains("cs2"));
    EXPECT_FALSE(catalogue.contains("cs2.exe.bak"));
}

TEST(Catalogue, KnownGamesAnswerIsSortedByTitleBytesWithOneEntryPerTitle) {
    const Dispatcher dispatcher = make_dispatcher();
    const auto answer = dispatcher.dispatch("get_known_games", Json::object());
    ASSERT_TRUE(answer && answer->ok);
    const Json list = Json::parse(answer->text);
    // Byte order puts capitals before small letters, so "PUBG" precedes "Palworld" (U is 0x55, a
    // is 0x61), and a space before a colon, so "Monster Hunter Wilds" precedes "Monster Hunter:
    // World".
    const std::vector<std::string> titles = {"Apex Legends",
                                             "Baldur's Gate 3",
                                             "Black Myth: Wukong",
                                             "Celeste",
                                             "Counter-Strike 2",
                                             "Cuphead",
                                             "Cyberpunk 2077",
                                             "Dark Souls III",
                                             "Dota 2",
                                             "Elden Ring",
                                             "Factorio",
                                             "Fallout 4",
                                             "Forza Horizon 5",
                                             "Grand Theft Auto V",
                                             "Hades",
                                             "Helldivers 2",
                                             "Hollow Knight",
                                             "Monster Hunter Wilds",
                                             "Monster Hunter: World",
                                             "No Man's Sky",
                                             "PUBG: Battlegrounds",
                                             "Palworld",
                                             "Red Dead Redemption 2",
                                             "RimWorld",
                                             "Rust",
                                             "Satisfactory",
                                             "Sekiro: Shadows Die Twice",
                                             "Stardew Valley",
                                             "Starfield",
                                             "Stellaris",
                                             "Terraria",
                                             "The Witcher 3",
                                             "VALORANT",
                                             "Valheim"};
    // Fatal on mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(list.size(), titles.size());
    const Catalogue catalogue = known_games();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        ASSERT_EQ(list[i].size(), 2u);
        EXPECT_EQ(list[i][0], titles[i]);
        // For a title with two executables either one passes here; at() throws if the answer names
        // a file outside the catalogue.
        EXPECT_EQ(catalogue.at(list[i][1].get<std::string>()).game_name, titles[i]);
    }
    EXPECT_EQ(list[0], Json({"Apex Legends", "r5apex.exe"}));
}

} // namespace
} // namespace lorvane::game_detect
