// The process snapshot and the PresentMon launcher on Windows (under Wine).
#include "capture/capturer.hpp"
#include "capture/presentmon/presentmon_source.hpp"
#include "common/text.hpp"
#include "game_detect/scan.hpp"
#include "process/child_process.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace lorvane {
namespace {

std::filesystem::path test_program(const char* name) {
    return std::filesystem::path(LORVANE_BIN_DIR) / (std::string(name) + ".exe");
}

TEST(WindowsSnapshot, FindsAGameRunningFromASteamLibraryWithItsPid) {
    const std::filesystem::path library =
        L"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike 2\\game\\bin\\win64";
    std::filesystem::create_directories(library);
    const auto game = library / "cs2.exe";
    // This folder is a fixed path and not a temporary one, so a copy from an earlier run may still
    // be there.
    std::filesystem::copy_file(test_program("lorvane_test_idle"), game,
                               std::filesystem::copy_options::overwrite_existing);
    auto child = fps_monitor::launch_process({game, {}, library});
    ASSERT_TRUE(child.has_value()) << child.error().text();

    std::optional<game_detect::GameInfo> found;
    // Up to 50 scans with 100 ms between them, about five seconds plus the scans, as the new
    // process may not show up at once.
    for (int attempt = 0; attempt < 50 && !found; ++attempt) {
        for (const auto& info : game_detect::scan_running_games()) {
            if (info.process_name == "cs2.exe") {
                found = info;
            }
        }
        Sleep(100);
    }
    (*child)->kill();
    // Checked only after the kill, so a failure here does not leave the child running.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->game_name, "Counter-Strike 2");
    EXPECT_EQ(found->app_id, 730u);
    EXPECT_EQ(found->store, "steam");
    EXPECT_GT(found->pid, 0u);
}

// The arguments argv_echo received, as CommandLineToArgvW split them.
std::vector<std::string> echoed_arguments(const std::filesystem::path& dir) {
    std::ifstream in(dir / "argv.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each record is a 4-byte count of UTF-16 units followed by the units: "a" takes 6 bytes, and
    // an empty argument is just a count of 0. Fewer than 4 bytes left end the loop.
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        unsigned length = 0;
        std::memcpy(&length, bytes.data() + at, 4);
        at += 4;
        std::u16string units(length, u'\0');
        std::memcpy(units.data(), bytes.data() + at, length * 2u);
        at += length * 2u;
        args.push_back(utf16_to_utf8(units));
    }
    return args;
}

TEST(WindowsLaunch, EveryArgumentArrivesExactlyAsGiven) {
    // Among the hard cases are the empty argument, which vanishes unless quoted, and a quoted path
    // that ends in a backslash, which must be doubled or it would escape the closing quote.
    const std::vector<std::string> hostile = {
        "game.exe", "My Game.exe", "",          "say \"hi\"", "C:\\path with space\\",        "a\\\\\"b",  "x;y&z|w",
        "$(calc)",  "line\nbreak", "tab\there", "%PATH%",     "\xE6\xB8\xB8\xE6\x88\x8F.exe", "trailing\\"};
    const test::TempDir dir;
    const auto echo = dir.path() / "argv_echo.exe";
    std::filesystem::copy_file(test_program("lorvane_test_argv_echo"), echo);
    auto child = fps_monitor::launch_process({echo, hostile, dir.path()});
    ASSERT_TRUE(child.has_value()) << child.error().text();
    // Waiting for the exit comes first, so that argv.txt is complete when it is read.
    EXPECT_EQ((*child)->wait_for(std::chrono::seconds(30)), 0);
    EXPECT_EQ(echoed_arguments(dir.path()), hostile);
}

TEST(WindowsLaunch, APresentMonThatIsNoProgramFailsWithTheSystemsMessage) {
    const test::TempDir dir;
    // The file is there but is no executable, so the failure comes from starting it and not from
    // finding it.
    dir.write("bin/PresentMon.exe", "not a program");
    fps_monitor::Capturer capturer({.start_source = fps_monitor::presentmon_source(
                                        {.program_dir = dir.path(), .capture_root = dir.path() / "captures"})});
    const auto started = capturer.start("game.exe");
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().starts_with("Failed to start PresentMon: ")) << started.error();
    // The message has to end with the system's error in the form "(os error N)"; the number itself
    // is left open.
    EXPECT_TRUE(started.error().ends_with(")")) << started.error();
    EXPECT_NE(started.error().find(" (os error "), std::string::npos) << started.error();
    // A failed start must not leave the capturer believing that a capture is running.
    EXPECT_FALSE(capturer.is_running());
}

} // namespace
} // namespace lorvane
