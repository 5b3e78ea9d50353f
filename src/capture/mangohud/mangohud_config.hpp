// What a running game's MangoHud was configured with, read the way MangoHud
// reads it: MANGOHUD_CONFIG from the game's environment and, when that is
// absent or says read_cfg, the first config file found. Also the settings
// Lorvane starts games with. Portable: text in, values out; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::fps_monitor {

using Environment = std::map<std::string, std::string, std::less<>>;
using MangoHudOptions = std::vector<std::pair<std::string, std::string>>; // in order; a later one wins

// The raw content of /proc/PID/environ (NUL-separated NAME=VALUE).
Environment parse_environ(std::string_view raw);

// MANGOHUD_CONFIG: options separated by ',', ':' or ';'; "key=value" or a bare
// key (value "1"); a backslash keeps a separator inside a value.
MangoHudOptions parse_config_variable(std::string_view text);
// A config file: one "key=value" or bare key a line, '#' starts a comment.
MangoHudOptions parse_config_file(std::string_view text);

std::optional<std::string> option_value(const MangoHudOptions& options, std::string_view key);

struct ProgramIdentity {
    std::string exe_path;                    // resolved /proc/PID/exe
    std::optional<std::string> wine_program; // the Windows program under a Wine loader
};

// The config files MangoHud would look at for this program, most specific
// first; it reads only the first one that exists.
std::vector<std::filesystem::path> config_file_candidates(const Environment& env, const ProgramIdentity& program);

// The log folder the game's MangoHud writes to, "~" expanded with the game's
// HOME; nullopt when none is configured. `read` gives a file's content or nullopt.
using FileReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;
std::optional<std::string> configured_log_folder(const Environment& env, const ProgramIdentity& program,
                                                 const FileReader& read);

// The control socket name configured, with "%p" replaced by the pid.
std::optional<std::string> configured_control_name(const Environment& env, const ProgramIdentity& program,
                                                   const FileReader& read, std::uint32_t pid);

// The config file a game is started with, ready to measure: the user's own
// MangoHud.conf, then the options of their MANGOHUD_CONFIG, then ours, which
// win. A file and not MANGOHUD_CONFIG: with read_cfg MangoHud applies the
// variable twice, and the second control= fails to bind, leaving a control
// socket that never answers (0.6.8 to 0.8.4).
std::string measuring_config_file(std::optional<std::string_view> user_file,
                                  std::optional<std::string_view> user_variable,
                                  const std::filesystem::path& log_folder, bool show_hud);

// The user's own MangoHud.conf: MANGOHUD_CONFIGFILE, else the general file in the config folder.
std::optional<std::filesystem::path> user_config_file(const Environment& env);

// The Steam launch option that starts a game the way `lorvane-cli launch` does.
std::string steam_launch_option(const std::filesystem::path& config_file);

// A folder MangoHud can be told about: absolute, shorter than 256 bytes, none of ", : ; =".
std::expected<void, std::string> check_log_folder_path(const std::filesystem::path& folder);

} // namespace lorvane::fps_monitor
