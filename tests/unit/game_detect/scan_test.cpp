// The scan's decisions over snapshot tables: system prefixes, catalogue and
// Steam-library matches, sources, de-duplication and the JSON form.
#include "game_detect/scan.hpp"

#include <gtest/gtest.h>

namespace lorvane::game_detect {
namespace {

using std::nullopt;

// Fixes the catalogue to the built-in one, so that the cases differ only in their processes.
std::vector<GameInfo> scan(const std::vector<ProcessEntry>& processes) {
    return scan_games(processes, known_games());
}

TEST(Scan, RecognisesGamesInSnapshotOrder) {
    // Entries are pid, name and optional path. "systemshock.exe" and "dockyard.exe" lie in a Steam
    // library and are still left out, so the name prefixes are tested before the path. An empty
    // name is dropped too, whatever its path.
    const std::vector<ProcessEntry> snapshot = {
        {4, "System", nullopt},
        {0, "System Idle Process", nullopt},
        {90, "svchost.exe", "C:\\Windows\\System32\\svchost.exe"},
        {91, "RuntimeBroker.exe", "C:\\Windows\\System32\\RuntimeBroker.exe"},
        {100, "systemshock.exe", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\System Shock\\systemshock.exe"},
        {101, "dockyard.exe", "/home/me/.steam/steam/steamapps/common/Dockyard/dockyard.exe"},
        {102, "", "/home/me/.steam/steam/steamapps/common/Nameless/x"},
        {200, "CS2.exe", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\cs2.exe"},
        {201, "cs2.exe", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\cs2.exe"},
        {300, "VALORANT.exe", "C:\\Riot Games\\VALORANT\\live\\VALORANT.exe"},
        {400, "Hades.exe", "C:\\Program Files\\Epic Games\\Hades\\x64\\Hades.exe"},
        {500, "Terraria.exe", nullopt},
        {501, "factorio.exe", "/opt/factorio/bin/x64/factorio.exe"},
        {600, "eldenring.exe", "Z:\\home\\me\\.steam\\steam\\steamapps\\common\\ELDEN RING\\Game\\eldenring.exe"},
        {601, "eldenring.exe", "Z:\\home\\me\\.steam\\steam\\steamapps\\common\\ELDEN RING\\Game\\eldenring.exe"},
        {700, "MyGame.x86_64", "/home/me/.local/share/Steam/steamapps/common/MyGame/MyGame.x86_64"},
        {701, "mygame.X86_64", "/home/me/.local/share/Steam/steamapps/common/MyGame/mygame.X86_64"},
        {702, "tool", "/opt/common/steamapps-tools/tool"},
        {703, "bash", "/usr/bin/bash"},
        {704, "launcher", nullopt},
        {705, "g\xff.exe", "/g/steamapps/common/B\xff\xfe/g\xff.exe"},
    };
    // Names are de-duplicated without regard to case and the first entry wins with its own
    // spelling and pid: 200 stays and 201 goes, 700 stays and 701 goes. Terraria has no path, so
    // its name alone finds it and its store is "unknown". Pid 702 has "steamapps" and "common" in
    // its path but not as adjacent folders, which gives a Steam game without a title. Each invalid
    // UTF-8 byte becomes one U+FFFD, so the folder "B\xff\xfe" ends as "b" and two of them.
    const std::vector<GameInfo> expected = {
        {"CS2.exe", 200, "Counter-Strike 2", 730, "steam"},
        {"VALORANT.exe", 300, "VALORANT", nullopt, "unknown"},
        {"Hades.exe", 400, "Hades", 1145360, "epic"},
        {"Terraria.exe", 500, "Terraria", 105600, "unknown"},
        {"factorio.exe", 501, "Factorio", 427520, "unknown"},
        {"eldenring.exe", 600, "Elden Ring", 1245620, "steam"},
        {"MyGame.x86_64", 700, "mygame", nullopt, "steam"},
        {"tool", 702, nullopt, nullopt, "steam"},
        {"g\uFFFD.exe", 705, "b\uFFFD\uFFFD", nullopt, "steam"},
    };
    EXPECT_EQ(scan(snapshot), expected);
}

TEST(Scan, NothingRunningGivesNothing) {
    EXPECT_TRUE(scan({}).empty());
    // Neither name is in the catalogue and neither process has a Steam library path, so nothing
    // qualifies them.
    EXPECT_TRUE(scan({{1, "systemd", "/usr/lib/systemd/systemd"}, {2, "kthreadd", nullopt}}).empty());
}

// The executable name already matches the catalogue, so the path decides nothing but the store.
// "steam" counts anywhere in it and in any case, even inside "MySteamy", and wins over "epic
// games" when both occur. "Epic-Games" has no space and does not count.
TEST(Scan, StoreOfACatalogueMatchComesFromItsPath) {
    const struct {
        std::optional<std::string> path;
        std::string store;
    } cases[] = {
        {"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Rust\\rust.exe", "steam"},
        {"D:\\Games\\SteamLibrary\\Rust\\rust.exe", "steam"},
        {"D:\\Games\\MySteamy Stuff\\rust.exe", "steam"},
        {"C:\\Program Files\\Epic Games\\Rust\\rust.exe", "epic"},
        {"C:\\EPIC GAMES\\Steam\\rust.exe", "steam"},
        {"/home/me/Epic-Games/rust.exe", "unknown"},
        {"", "unknown"},
        {nullopt, "unknown"},
    };
    for (const auto& c : cases) {
        // An empty path and an absent one must both still give the match, with an unknown store.
        const auto games = scan({{7, "Rust.exe", c.path}});
        ASSERT_EQ(games.size(), 1u) << c.path.value_or("(none)");
        EXPECT_EQ(games[0].store, c.store) << c.path.value_or("(none)");
    }
}

// "x" is not in the catalogue, so these entries qualify by path alone. The title is the
// lower-cased component after the first adjacent "steamapps" and "common", which may be the
// executable itself or, after a doubled separator, an empty string. "commonplace" and "commons"
// are not that folder; the last two rows keep the Steam source but get no title.
TEST(Scan, SteamLibraryFolderNameAcceptsEitherSeparator) {
    const struct {
        std::string path;
        std::optional<std::string> game_name;
    } cases[] = {
        {"/home/me/.steam/steam/steamapps/common/Game/bin/x", "game"},
        {"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Elden Ring\\Game\\x", "elden ring"},
        {"Z:\\home\\me/.steam/steam/steamapps\\common/Mixed Up\\bin/x", "mixed up"},
        {"/s/SteamApps/Common/Loud Game/x", "loud game"},
        {"/s/steamapps/common/x", "x"},
        {"/s/steamapps/common//x", ""},
        {"/s/steamapps/commonplace/steamapps/common/Second/x", "second"},
        {"/s/common/steamapps/x", nullopt},
        {"/s/steamapps/commons/x", nullopt},
    };
    for (const auto& c : cases) {
        const auto games = scan({{9, "x", c.path}});
        ASSERT_EQ(games.size(), 1u) << c.path;
        EXPECT_EQ(games[0], (GameInfo{"x", 9, c.game_name, nullopt, "steam"})) << c.path;
    }
}

// The store member is written under the key "source". An empty title stays "" and only an absent
// one becomes null; the largest 32-bit pid must come out as 4294967295, not as a negative number.
TEST(Scan, JsonFormKeepsKeyOrderAndWritesAbsentAsNull) {
    EXPECT_EQ(to_json({"cs2.exe", 5120, "Counter-Strike 2", 730, "steam"}).dump(),
              R"({"process_name":"cs2.exe","pid":5120,"game_name":"Counter-Strike 2","app_id":730,"source":"steam"})");
    EXPECT_EQ(to_json({"x.exe", 4294967295u, nullopt, nullopt, "steam"}).dump(),
              R"({"process_name":"x.exe","pid":4294967295,"game_name":null,"app_id":null,"source":"steam"})");
    EXPECT_EQ(to_json({"x.exe", 1, "", nullopt, "steam"}).dump(),
              R"({"process_name":"x.exe","pid":1,"game_name":"","app_id":null,"source":"steam"})");
}

} // namespace
} // namespace lorvane::game_detect
