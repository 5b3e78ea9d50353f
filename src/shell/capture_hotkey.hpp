// The capture hotkey: a key the system hands the window whichever program has
// the keyboard (Windows only; Linux has no such key), which starts a capture
// of the detected game or stops the running one. This part is portable: the
// key's text ("F11", "Ctrl+Shift+F9") and its system codes, the text kept in
// the settings file, and what a press does, through the bridge's capture lane
// like the page's own start and stop.
#pragma once

#include "common/events.hpp"
#include "shell/bridge.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::shell {

// A key with its modifiers, in the values the system's hotkey functions take.
struct Hotkey {
    unsigned modifiers = 0; // of the bits below
    unsigned key = 0;       // virtual-key code: F1-F24, A-Z, 0-9
    bool operator==(const Hotkey&) const = default;
};

namespace hotkey_modifier {
inline constexpr unsigned alt = 0x1;
inline constexpr unsigned control = 0x2;
inline constexpr unsigned shift = 0x4;
inline constexpr unsigned win = 0x8;
} // namespace hotkey_modifier

inline constexpr std::string_view default_capture_hotkey = "F11";

// "Ctrl+Shift+F9": modifiers (Ctrl, Alt, Shift, Win, each at most once) and
// one key last, joined by "+", letter case and spaces around the parts
// ignored. A letter or a digit needs Ctrl, Alt or Win, so typing in a game is
// never taken. The error text says what is wrong.
[[nodiscard]] std::expected<Hotkey, std::string> parse_hotkey(std::string_view text);
// The key's one spelling: modifiers in the order Ctrl, Alt, Shift, Win.
std::string hotkey_text(const Hotkey& hotkey);

// The settings file (in the data folder) holds the key's text on one line.
inline constexpr std::string_view hotkey_file_name = "hotkey.txt";
inline constexpr std::size_t hotkey_file_cap = 256;
// The key of the file's text; an error when it holds none.
[[nodiscard]] std::expected<Hotkey, std::string> hotkey_from_file(std::string_view content);

// The event that tells the page what a press did:
// {"action": "start"|"stop", "ok": bool, "process_name": TEXT|null, "error": TEXT|null}.
inline constexpr std::string_view hotkey_event = "capture-hotkey";
inline constexpr std::string_view no_game_text = "没有检测到正在运行的游戏";

// The process name of the game the watcher detected last, if one still runs.
using DetectedGame = std::function<std::optional<std::string>()>;

// A press: on the capture lane, after the starts and stops posted before it,
// a running capture is stopped, else the detected game's capture started
// (the page's own commands, as the window `window` calls them); `events`
// hears what came of it. Returns at once.
void press_capture_hotkey(Bridge& bridge, std::string window, DetectedGame detected_game,
                          std::shared_ptr<EventSink> events);

} // namespace lorvane::shell
