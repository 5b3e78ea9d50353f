// The capture hotkey of lorvane.exe under Wine: the key kept in the settings
// file is registered for the window; the page sets another (refused while
// another program holds it, then one that is free, kept in the file); and
// WM_HOTKEY posted to the window (as the system posts it when the key is
// pressed in a game) starts a capture of the game the watcher detected and
// then stops it, saving it to the history.
// The WebView2 stand-in plays the page (it records the event scripts the
// program runs) and PresentMon is played by the test double: neither a real
// WebView2 runtime nor PresentMon runs here.
#include "history/store.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "window_run.hpp"

#include "lorvane/page_names.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace lorvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits up to `seconds` for `found`, checking every 100 ms while the program runs.
bool wait_for(const PROCESS_INFORMATION& process, int seconds, const std::function<bool()>& found) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (found()) {
            return true;
        }
        if (WaitForSingleObject(process.hProcess, 100) != WAIT_TIMEOUT) {
            return found();
        }
    }
    return false;
}

// The page's answers by call id.
std::map<int, json> answers(const fs::path& log) {
    std::map<int, json> found;
    std::istringstream in(read_text(log));
    for (std::string line; std::getline(in, line);) {
        const json record = json::parse(line, nullptr, false);
        if (!record.is_discarded() && record.value("what", "") == "post") {
            const json answer = json::parse(record.at("json").get<std::string>(), nullptr, false);
            if (answer.is_object() && answer.contains("id")) {
                found[answer.at("id").get<int>()] = answer;
            }
        }
    }
    return found;
}

// The payloads of the "capture-hotkey" events the program ran in the page, in order.
std::vector<json> hotkey_events(const fs::path& log) {
    const std::string call = std::string(page_names::event_entry) + "(\"capture-hotkey\",";
    std::vector<json> events;
    std::istringstream in(read_text(log));
    for (std::string line; std::getline(in, line);) {
        const json record = json::parse(line, nullptr, false);
        if (record.is_discarded() || record.value("what", "") != "script") {
            continue;
        }
        const std::string text = record.at("text");
        const auto at = text.find(call);
        if (at != std::string::npos) {
            const auto payload = text.substr(at + call.size(), text.rfind(')') - at - call.size());
            events.push_back(json::parse(payload, nullptr, false));
        }
    }
    return events;
}

HWND find_program_window(DWORD pid) {
    for (HWND window = FindWindowExW(nullptr, nullptr, L"LorvaneMainWindow", L"Lorvane"); window != nullptr;
         window = FindWindowExW(nullptr, window, L"LorvaneMainWindow", L"Lorvane")) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid) {
            return window;
        }
    }
    return nullptr;
}

// Whether another program can take the key now; if it could, it lets go at once.
std::optional<DWORD> register_fails_with(UINT modifiers, UINT key) {
    if (RegisterHotKey(nullptr, 0x4C00, modifiers, key) != 0) {
        UnregisterHotKey(nullptr, 0x4C00);
        return std::nullopt;
    }
    return GetLastError();
}

TEST(WindowHotkey, TheKeptKeyIsRegisteredTheSetOneReplacesItAndPressesStartAndStopACaptureOfTheDetectedGame) {
    const test::TempDir dir;
    const fs::path log = dir.path() / "fake.log";
    const fs::path local = dir.path() / "AppData";
    const fs::path program = install_program(dir.path() / "app", true);
    fs::create_directories(program.parent_path() / "bin");
    fs::copy_file(test::bin_path("presentmon_double.exe"), program.parent_path() / "bin" / "PresentMon.exe");
    // The recorded frames, as the game's own.
    std::string replay =
        read_text(test::fixtures_dir() / "capture" / "cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv");
    ASSERT_FALSE(replay.empty());
    for (auto at = replay.find("FarCryNewDawn.exe"); at != std::string::npos; at = replay.find("FarCryNewDawn.exe")) {
        replay.replace(at, std::string_view("FarCryNewDawn.exe").size(), "cs2.exe");
    }
    const fs::path replay_file = dir.path() / "replay.csv";
    std::ofstream(replay_file, std::ios::binary) << replay;
    // The key chosen earlier, kept in the data folder.
    fs::create_directories(local / "Lorvane");
    std::ofstream(local / "Lorvane" / "hotkey.txt", std::ios::binary) << "Ctrl+Shift+F9\r\n";
    // A catalogue game, running before the window starts.
    const auto game = start_stand_in_game(dir.path() / "game", "cs2.exe");
    // Another program's key.
    ASSERT_NE(RegisterHotKey(nullptr, 0x4C01, MOD_CONTROL | MOD_ALT, VK_F7), 0) << GetLastError();
    // The page asks for the key, then sets the one another program holds, then a free one.
    const json calls = {{{"cmd", "get_capture_hotkey"}, {"args", json::object()}},
                        {{"cmd", "set_capture_hotkey"}, {"args", {{"key", "Ctrl+Alt+F7"}}}},
                        {{"cmd", "set_capture_hotkey"}, {"args", {{"key", "alt+ctrl+f8"}}}}};

    std::map<int, json> answered;
    std::optional<DWORD> set_key_refused;
    std::optional<DWORD> kept_key_refused;
    std::optional<DWORD> default_key_refused;
    std::vector<json> events;
    bool detected = false;
    const fs::path err = program.parent_path() / "stderr.txt";
    const auto drive = [&](const PROCESS_INFORMATION& process) {
        HWND window = nullptr;
        if (!wait_for(process, 30, [&] { return (window = find_program_window(process.dwProcessId)) != nullptr; })) {
            ADD_FAILURE() << "the window never showed";
            return;
        }
        wait_for(process, 30, [&] { return (answered = answers(log)).contains(202); });
        set_key_refused = register_fails_with(MOD_CONTROL | MOD_ALT, VK_F8);
        kept_key_refused = register_fails_with(MOD_CONTROL | MOD_SHIFT, VK_F9);
        default_key_refused = register_fails_with(0, VK_F11);
        const auto press_and_wait = [&](std::size_t count) {
            PostMessageW(window, WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F8));
            return wait_for(process, 30, [&] { return (events = hotkey_events(log)).size() >= count; });
        };
        // Before the watcher's first scan (5 s after start) no game is known.
        if (press_and_wait(1)) {
            detected = wait_for(process, 30, [&] { return read_text(err).find("(cs2.exe)") != std::string::npos; });
        }
        if (detected && press_and_wait(2) && events[1].value("ok", false)) {
            // PresentMon's stand-in writes 200 frames a second; a few seconds of them are saved.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            press_and_wait(3);
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
    };
    const auto run = run_window(program,
                                {{"LORVANE_FAKE_WEBVIEW2_LOG", log.string()},
                                 {"LORVANE_FAKE_WEBVIEW2_HOLD_MS", "80000"}, // the test closes the window itself
                                 {"LORVANE_FAKE_WEBVIEW2_CALLS", calls.dump()},
                                 {"LOCALAPPDATA", local.string()},
                                 {"LORVANE_PM_DOUBLE_REPLAY", replay_file.string()},
                                 {"LORVANE_PM_DOUBLE_RATE", "200"},
                                 {"LORVANE_PM_DOUBLE_REPEAT", "50"},
                                 {"LORVANE_LOG", "info"}},
                                false, drive);
    stop_process(game);
    UnregisterHotKey(nullptr, 0x4C01);
    EXPECT_EQ(run.exit_code, 0) << run.err;

    // The key from the file was the window's; a key another program holds is
    // refused and the old one stays; a free one replaces it and is kept.
    EXPECT_NE(run.err.find("capture hotkey Ctrl+Shift+F9 registered"), std::string::npos) << run.err;
    ASSERT_TRUE(answered.contains(202)) << run.err;
    EXPECT_EQ(answered[200], (json{{"id", 200},
                                   {"ok", true},
                                   {"value", {{"key", "Ctrl+Shift+F9"}, {"registered", true}, {"error", nullptr}}}}));
    EXPECT_EQ(answered[201], (json{{"id", 201},
                                   {"ok", false},
                                   {"error", "Ctrl+Alt+F7 is held by another program: choose another key; "
                                             "Ctrl+Shift+F9 stays the key"}}));
    EXPECT_EQ(answered[202], (json{{"id", 202},
                                   {"ok", true},
                                   {"value", {{"key", "Ctrl+Alt+F8"}, {"registered", true}, {"error", nullptr}}}}));
    EXPECT_EQ(read_text(local / "Lorvane" / "hotkey.txt"), "Ctrl+Alt+F8");
    // While the window ran another program could not take its key, and could take the ones it let go.
    ASSERT_TRUE(set_key_refused.has_value()) << "another program could take the window's key\n" << run.err;
    EXPECT_EQ(*set_key_refused, static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
    EXPECT_FALSE(kept_key_refused.has_value());
    EXPECT_FALSE(default_key_refused.has_value());

    // The presses: no game yet, then a start and a stop of the detected game's capture.
    ASSERT_TRUE(detected) << "the watcher never detected the game\n" << run.err;
    ASSERT_EQ(events.size(), 3U) << run.err;
    EXPECT_EQ(
        events[0],
        (json{{"action", "start"}, {"ok", false}, {"process_name", nullptr}, {"error", "没有检测到正在运行的游戏"}}));
    EXPECT_EQ(events[1], (json{{"action", "start"}, {"ok", true}, {"process_name", "cs2.exe"}, {"error", nullptr}}));
    EXPECT_EQ(events[2], (json{{"action", "stop"}, {"ok", true}, {"process_name", "cs2.exe"}, {"error", nullptr}}));

    auto store = history::CaptureStore::open(local / "Lorvane" / "history.sqlite3");
    ASSERT_TRUE(store) << store.error() << "\n" << run.err;
    const auto captures = store->list();
    ASSERT_TRUE(captures) << captures.error();
    ASSERT_EQ(captures->size(), 1U) << run.err;
    EXPECT_EQ(captures->front().stats.process_name, "cs2.exe");
    EXPECT_GT(captures->front().stats.total_frames, 100U);
}

} // namespace
} // namespace lorvane
