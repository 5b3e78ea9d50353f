// Live processes whose executable paths are not UTF-8: the running-game scan,
// the dispatcher's answer and lorvane-cli's output stay valid UTF-8, each bad
// byte shown as U+FFFD.
#include "bridge/game_detect/child.hpp"
#include "commands/command_table.hpp"
#include "common/text.hpp"
#include "game_detect/scan.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lorvane {
namespace {

// Points into `games`, so the vector must outlive the result; null when no entry has the pid.
const game_detect::GameInfo* game_with_pid(const std::vector<game_detect::GameInfo>& games, pid_t pid) {
    const auto found = std::ranges::find(games, static_cast<std::uint32_t>(pid), &game_detect::GameInfo::pid);
    return found == games.end() ? nullptr : &*found;
}

// Returns a copy, so a caller may pass a freshly parsed temporary. A missing pid gives JSON null,
// which fails the comparison with the expected object.
Json json_game_with_pid(const Json& games, pid_t pid) {
    for (const Json& game : games) {
        if (game["pid"] == pid) {
            return game;
        }
    }
    return nullptr;
}

TEST(NonUtf8ExecutablePaths, ReachTheScanAndItsAnswersRepaired) {
    const test::TempDir dir;
    const auto library = dir.path() / "Steam" / "steamapps" / "common";
    // A Latin-1 folder name and a name with bytes no encoding allows.
    const auto latin1 = test::copy_idle_program(library / "Caf\xe9 \xff\xfe" / "bin" / "g\xe9me.exe");
    // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it, so the
    // folder name is invalid even though one of its bytes is ASCII.
    const auto known = test::copy_idle_program(library / "\xc3\x28 CS" / "game" / "cs2.exe");
    // Both children must stay in scope until the last scan below, since each scan looks for live
    // processes.
    const test::Child latin1_child(latin1, {latin1.string()});
    const test::Child known_child(known, {known.string()});

    const struct {
        pid_t pid;
        // The expected name is in lower case with one U+FFFD for each bad byte: "Caf\xe9 \xff\xfe"
        // becomes "caf", one mark, a space and two marks. The second case expects a title and id
        // that show nothing of its broken folder name.
        game_detect::GameInfo expected;
    } cases[] = {
        {latin1_child.pid(),
         {"g\uFFFDme.exe", static_cast<std::uint32_t>(latin1_child.pid()), "caf\uFFFD \uFFFD\uFFFD", std::nullopt,
          "steam"}},
        {known_child.pid(),
         {"cs2.exe", static_cast<std::uint32_t>(known_child.pid()), "Counter-Strike 2", 730, "steam"}},
    };

    // Scanned three times: directly, through the dispatcher and in a separate lorvane-cli process.
    // Other games may be running too, so entries are looked up by pid and the totals are not
    // compared.
    const auto games = game_detect::scan_running_games();
    const auto answer = make_dispatcher().dispatch("scan_running_games", Json::object());
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_TRUE(is_valid_utf8(answer->text));
    const auto cli = test::run_process({test::bin_path("lorvane-cli").string(), "scan_running_games"},
                                       {.unset_env = {"LORVANE_LOG"}});
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    EXPECT_TRUE(is_valid_utf8(cli.out));

    for (const auto& c : cases) {
        const auto* game = game_with_pid(games, c.pid);
        ASSERT_NE(game, nullptr) << c.expected.process_name;
        EXPECT_EQ(*game, c.expected);
        const Json expected_json = game_detect::to_json(c.expected);
        EXPECT_EQ(json_game_with_pid(Json::parse(answer->text), c.pid), expected_json);
        EXPECT_EQ(json_game_with_pid(Json::parse(cli.out), c.pid), expected_json);
    }
}

} // namespace
} // namespace lorvane
