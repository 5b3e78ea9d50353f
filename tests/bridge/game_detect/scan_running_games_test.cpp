// scan_running_games on this machine, through lorvane-cli and through the
// dispatcher: stand-in games started from Steam-library-like folders.
#include "child.hpp"
#include "commands/command_table.hpp"
#include "common/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lorvane {
namespace {

// Linear search by pid, so other games running on this machine are passed over. The match is
// returned as a copy.
Json game_with_pid(const Json& games, pid_t pid) {
    for (const Json& game : games) {
        if (game["pid"] == pid) {
            return game;
        }
    }
    // A null value in place of a game makes the comparison in the test fail and print the whole
    // list.
    return nullptr;
}

// The game name and app id are taken as Json so that a caller can pass nullptr and get a JSON
// null, as for a game without an app id.
Json expected_game(const char* process_name, pid_t pid, const Json& game_name, const Json& app_id) {
    return Json{{"process_name", process_name},
                {"pid", pid},
                {"game_name", game_name},
                {"app_id", app_id},
                {"source", "steam"}};
}

// The same scan through both transports, once the children have started.
std::vector<Json> scans_of_this_machine() {
    const auto cli = test::run_process({test::bin_path("lorvane-cli").string(), "scan_running_games"},
                                       {.unset_env = {"LORVANE_LOG"}});
    EXPECT_EQ(cli.exit_code, 0) << cli.err;
    const auto answer = make_dispatcher().dispatch("scan_running_games", Json::object());
    EXPECT_TRUE(answer && answer->ok);
    // Without a dispatcher answer the text "null" is parsed, which gives a value that fails the
    // is_array check in the test.
    return {Json::parse(cli.out), Json::parse(answer ? answer->text : "null")};
}

TEST(ScanRunningGames, FindsStandInGamesWithTheirPids) {
    const test::TempDir dir;
    const auto library = dir.path() / "Steam" / "steamapps" / "common";
    const auto cs2 = test::copy_idle_program(library / "Counter-Strike 2" / "game" / "cs2.exe");
    const auto preloader = test::copy_idle_program(dir.path() / "Proton" / "dist" / "bin" / "wine64-preloader");
    // A Windows-style path as Proton passes it: "Z:" before the Linux path, then each '/' turned
    // into '\', so Z:/a/b becomes Z:\a\b.
    const std::string elden = "Z:" + (library / "ELDEN RING" / "Game" / "eldenring.exe").string();
    const auto windows_elden = [&] {
        std::string path = elden;
        std::ranges::replace(path, '/', '\\');
        return path;
    }();
    const auto mygame = test::copy_idle_program(library / "MyGame" / "bin" / "mygame-bin");

    const test::Child cs2_child(cs2, {cs2.string()});
    const test::Child proton_child(preloader, {preloader.string(), windows_elden, "-dx12"});
    // argv[0] is a bare name here, so the command line alone says nothing of the library folder.
    const test::Child mygame_child(mygame, {"mygame-bin"});

    // Filled in after the children start, because the expected objects contain their pids.
    const struct {
        pid_t pid;
        Json expected;
    } cases[] = {
        {cs2_child.pid(), expected_game("cs2.exe", cs2_child.pid(), "Counter-Strike 2", 730)},
        {proton_child.pid(), expected_game("eldenring.exe", proton_child.pid(), "Elden Ring", 1245620)},
        {mygame_child.pid(), expected_game("mygame-bin", mygame_child.pid(), "mygame", nullptr)},
    };
    for (const Json& games : scans_of_this_machine()) {
        ASSERT_TRUE(games.is_array());
        for (const auto& c : cases) {
            EXPECT_EQ(game_with_pid(games, c.pid), c.expected) << games.dump();
        }
    }
}

} // namespace
} // namespace lorvane
