// The automatic capture's setting: whether a game the watcher detects is
// captured by itself, after how many seconds and for how long. Kept as a small
// JSON file in the data folder beside the other settings; the window's page
// does the waiting and the capture (ui/src/auto_capture.js).
#pragma once

#include "common/json.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace lorvane {

class Dispatcher;

struct AutoCapture {
    bool enabled = false;
    int delay_secs = 10;
    int duration_secs = 60;
    bool operator==(const AutoCapture&) const = default;
};

// Bounds in whole seconds: up to ten minutes to reach the scene, up to an hour of capture.
inline constexpr int auto_capture_max_delay = 600;
inline constexpr int auto_capture_max_duration = 3600;

inline constexpr std::string_view auto_capture_file_name = "auto_capture.json";
// Far more than the three fields need; a larger file is no file of ours.
inline constexpr std::size_t auto_capture_file_cap = 4096;

// The setting of a JSON object {enabled, delay_secs, duration_secs}: every
// field present, whole seconds within the bounds. The error says what is wrong.
[[nodiscard]] std::expected<AutoCapture, std::string> auto_capture_from_json(const Json& value);
Json to_json(const AutoCapture& setting);

// The setting kept in `file`: the defaults when there is none, and when it
// cannot be read or holds no valid setting (said in the log, so a broken file
// never keeps the window from starting).
AutoCapture load_auto_capture(const std::filesystem::path& file);
// Replaces `file` with `setting` (never through a link).
[[nodiscard]] std::expected<void, std::string> save_auto_capture(const std::filesystem::path& file,
                                                                 const AutoCapture& setting);

// Where the setting is kept; an error when there is no data folder.
using SettingPath = std::function<std::expected<std::filesystem::path, std::string>()>;
// The file in the user's data folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> auto_capture_path();

// get_auto_capture answers the setting; set_auto_capture {enabled, delaySecs,
// durationSecs} keeps it and answers it. Granted windows only.
void add_auto_capture_commands(Dispatcher& dispatcher, const SettingPath& path = auto_capture_path);

} // namespace lorvane
