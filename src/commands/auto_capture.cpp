/*
 * Turns the automatic capture's setting into JSON and back, keeps it in a file and offers it to
 * the dispatcher as two commands. One decoder reads both the file's keys and the command's
 * differently spelled ones, so the same bounds hold for either source. Loading falls back to the
 * defaults and logs why, while saving and the commands hand their errors back as text. No setting
 * is held in memory: each command asks for the path again and goes to the file.
 */
#include "commands/auto_capture.hpp"

#include "commands/dispatcher.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/safe_file.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace lorvane {
namespace {

// A whole number of seconds in [low, high]; nullopt for anything else
// (a fraction, a text, a bool, a number out of range).
std::optional<int> whole_seconds(const Json& object, std::string_view key, int low, int high) {
    const auto value = object.find(key);
    // A number written as 10.0 is parsed as a floating-point value, so it is refused although it
    // is whole.
    if (value == object.end() || !value->is_number_integer()) {
        return std::nullopt;
    }
    // Compared as 64-bit so a huge value is refused rather than wrapped.
    const auto number = value->get<std::int64_t>();
    // An unsigned value too large for 64 signed bits arrives here negative (18446744073709551615
    // becomes -1) and fails the lower bound, which is 0 or 1 for the callers.
    if (number < low || number > high) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

// Stops at the first fault and names the key in the caller's own spelling. Keys beyond the three
// are ignored.
std::expected<AutoCapture, std::string> decode(const Json& value, std::string_view enabled_key,
                                               std::string_view delay_key, std::string_view duration_key) {
    // A text that failed to parse ends here too, as a discarded value is not an object.
    if (!value.is_object()) {
        return std::unexpected(std::string("expected an object"));
    }
    const auto enabled = value.find(enabled_key);
    if (enabled == value.end() || !enabled->is_boolean()) {
        return std::unexpected(fmt::format("`{}` must be true or false", enabled_key));
    }
    const auto delay = whole_seconds(value, delay_key, 0, auto_capture_max_delay);
    if (!delay) {
        return std::unexpected(
            fmt::format("`{}` must be a whole number of seconds from 0 to {}", delay_key, auto_capture_max_delay));
    }
    const auto duration = whole_seconds(value, duration_key, 1, auto_capture_max_duration);
    if (!duration) {
        return std::unexpected(fmt::format("`{}` must be a whole number of seconds from 1 to {}", duration_key,
                                           auto_capture_max_duration));
    }
    // The two times are checked even when `enabled` is false, so an object holding only that field
    // is refused.
    return AutoCapture{.enabled = enabled->get<bool>(), .delay_secs = *delay, .duration_secs = *duration};
}

} // namespace

std::expected<AutoCapture, std::string> auto_capture_from_json(const Json& value) {
    return decode(value, "enabled", "delay_secs", "duration_secs");
}

Json to_json(const AutoCapture& setting) {
    return {{"enabled", setting.enabled}, {"delay_secs", setting.delay_secs}, {"duration_secs", setting.duration_secs}};
}

AutoCapture load_auto_capture(const std::filesystem::path& file) {
    auto text = read_setting_file(file, auto_capture_file_cap);
    if (!text) {
        log::get(log::root).warn("the automatic capture is off, its setting is not read: {}", text.error());
        return {};
    }
    // No text and no error means there is no file yet, which is normal and so not logged.
    if (!*text) {
        return {};
    }
    // With exceptions turned off, bad JSON gives a discarded value, which the warning below tells
    // apart from a wrong field.
    const Json value = Json::parse(**text, nullptr, false);
    auto setting = auto_capture_from_json(value);
    if (!setting) {
        log::get(log::root).warn("the automatic capture is off, {} holds no valid setting: {}", file.string(),
                                 value.is_discarded() ? std::string("it is not JSON") : setting.error());
        return {};
    }
    return *setting;
}

std::expected<void, std::string> save_auto_capture(const std::filesystem::path& file, const AutoCapture& setting) {
    return write_setting_file(file, to_json(setting).dump() + "\n");
}

std::expected<std::filesystem::path, std::string> auto_capture_path() {
    auto dir = data_dir();
    if (!dir) {
        return std::unexpected(std::move(dir.error()));
    }
    return *dir / auto_capture_file_name;
}

// Each handler holds its own copy of `path`, so it does not depend on the caller's object living
// on.
void add_auto_capture_commands(Dispatcher& dispatcher, const SettingPath& path) {
    dispatcher.add("get_auto_capture", {.handler = [path](const Json&) -> CommandResult {
                                            auto file = path();
                                            if (!file) {
                                                return std::unexpected(std::move(file.error()));
                                            }
                                            return to_json(load_auto_capture(*file));
                                        },
                                        .needs_grant = true,
                                        .lane = Lane::commands});
    dispatcher.add("set_auto_capture",
                   {.handler = [path](const Json& args) -> CommandResult {
                        // The arguments come in camel case, but the answer uses the file's keys,
                        // such as `delay_secs`.
                        auto setting = decode(args, "enabled", "delaySecs", "durationSecs");
                        if (!setting) {
                            return std::unexpected("invalid args for command `set_auto_capture`: " + setting.error());
                        }
                        auto file = path();
                        if (!file) {
                            return std::unexpected(std::move(file.error()));
                        }
                        // The new setting is answered only once it has been written; a failed
                        // write answers the error instead.
                        if (auto saved = save_auto_capture(*file, *setting); !saved) {
                            return std::unexpected(std::move(saved.error()));
                        }
                        return to_json(*setting);
                    },
                    .needs_grant = true,
                    .lane = Lane::commands});
}

} // namespace lorvane
