/*
 * Reads MangoHud settings into ordered key/value lists and looks up the log folder and control
 * name in them. Both parsers append entries in the order they appear and option_value searches
 * from the back, so sources are combined by concatenation with the stronger one last. The
 * environment arrives as a map and file contents through a callback, so nothing here touches the
 * file system itself. Other functions go the opposite way and produce text: a config file whose
 * closing lines override the user's, and a launch line that points MangoHud at such a file.
 */
#include "capture/mangohud/mangohud_config.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace lorvane::fps_monitor {
namespace {

constexpr std::string_view config_variable = "MANGOHUD_CONFIG";
// The error text in check_log_folder_path spells this number out, so the two must change together.
constexpr std::size_t max_folder_bytes = 255;

// '=' is left out because it ends a key but is an ordinary character inside a value: "a=b=c" gives
// key "a" and value "b=c".
bool is_separator(char c) {
    return c == ',' || c == ':' || c == ';';
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // A character outside the set exists here, so the backward search cannot fail. For "  ab "
    // first is 2 and the last match is 3, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The view points into the map's string, so it must not outlive `env`. A variable set to nothing
// gives an empty view, which callers can tell from a missing one.
std::optional<std::string_view> env_value(const Environment& env, std::string_view name) {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string_view>(it->second);
}

std::string expand_home(std::string value, const Environment& env) {
    const auto home = env_value(env, "HOME");
    // Only the game's own home is expanded: with HOME=/home/u, "~/logs" becomes "/home/u/logs",
    // while "~other/logs" stays as it is. Without HOME the value is returned unchanged.
    if (home && (value == "~" || value.starts_with("~/"))) {
        value.replace(0, 1, *home);
    }
    return value;
}

// The options in effect: the config file's (when MangoHud reads one), then
// MANGOHUD_CONFIG's, which MangoHud applies again over the file.
MangoHudOptions effective_options(const Environment& env, const ProgramIdentity& program, const FileReader& read) {
    MangoHudOptions options;
    const auto variable = env_value(env, config_variable);
    MangoHudOptions from_variable = variable ? parse_config_variable(*variable) : MangoHudOptions{};
    const auto read_cfg = option_value(from_variable, "read_cfg");
    // A variable that is set, even to nothing, shuts the file out unless its last read_cfg is
    // something other than "0". A bare read_cfg counts, as it parses to "1".
    if (!variable || (read_cfg && *read_cfg != "0")) {
        for (const auto& path : config_file_candidates(env, program)) {
            // The first file that can be read ends the search even if it is empty; more general
            // files are not merged in.
            if (const auto text = read(path)) {
                options = parse_config_file(*text);
                break;
            }
        }
    }
    // These go last because option_value takes the last match; the other order would let the file
    // override the variable.
    options.insert(options.end(), from_variable.begin(), from_variable.end());
    return options;
}

} // namespace

Environment parse_environ(std::string_view raw) {
    Environment env;
    while (!raw.empty()) {
        // Without a closing NUL, find gives npos and min turns it into the remaining length, so an
        // unterminated last entry is still read.
        const std::size_t end = std::min(raw.find('\0'), raw.size());
        const std::string_view entry = raw.substr(0, end);
        // The first '=' splits the entry, so a value may contain more of them. Entries with no '='
        // or with an empty name are skipped.
        if (const auto equals = entry.find('='); equals != std::string_view::npos && equals > 0) {
            // emplace does not overwrite, so the first of two entries with the same name is kept.
            env.emplace(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
        }
        raw.remove_prefix(std::min(end + 1, raw.size()));
    }
    return env;
}

MangoHudOptions parse_config_variable(std::string_view text) {
    MangoHudOptions options;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string key;
        while (i < text.size() && !is_separator(text[i]) && text[i] != '=') {
            key += text[i++];
        }
        // The value of a bare key. "key=" differs from it: the '=' clears this, and the value is
        // empty.
        std::string value = "1";
        if (i < text.size() && text[i] == '=') {
            value.clear();
            for (++i; i < text.size() && !is_separator(text[i]); ++i) {
                // A backslash is dropped only before a separator or '='; elsewhere, and at the end
                // of the text, it stays in the value. So "/a\:b" gives "/a:b", but "/a\b" is
                // unchanged.
                if (text[i] == '\\' && i + 1 < text.size() && (is_separator(text[i + 1]) || text[i + 1] == '=')) {
                    ++i;
                }
                value += text[i];
            }
        }
        // At the end of the text this moves one past the size, which still ends the loop.
        ++i; // the separator
        // Doubled or trailing separators give empty keys: "a,,b=2" yields only a=1 and b=2.
        if (!key.empty()) {
            options.emplace_back(std::move(key), std::move(value));
        }
    }
    return options;
}

MangoHudOptions parse_config_file(std::string_view text) {
    MangoHudOptions options;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Cuts at the first '#' wherever it stands, inside a value too. Without one, npos keeps
        // the whole line.
        line = line.substr(0, line.find('#'));
        const std::size_t equals = line.find('=');
        // Without '=', equals is npos and the whole line becomes the key.
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos ? "1" : trim(line.substr(equals + 1));
        if (!key.empty()) {
            options.emplace_back(std::string(key), std::string(value));
        }
    }
    return options;
}

std::optional<std::string> option_value(const MangoHudOptions& options, std::string_view key) {
    // Searching backwards makes the last duplicate win, the rule that effective_options and
    // measuring_config_file build on.
    const auto it = std::ranges::find(options.rbegin(), options.rend(), key, &MangoHudOptions::value_type::first);
    return it == options.rend() ? std::nullopt : std::optional(it->second);
}

std::vector<std::filesystem::path> config_file_candidates(const Environment& env, const ProgramIdentity& program) {
    // An explicit file replaces the whole search; there is no fallback if it cannot be read.
    if (const auto file = env_value(env, "MANGOHUD_CONFIGFILE")) {
        return {std::filesystem::path(*file)};
    }
    std::filesystem::path config_dir;
    if (const auto xdg = env_value(env, "XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        config_dir = *xdg;
    } else if (const auto home = env_value(env, "HOME")) {
        config_dir = std::filesystem::path(*home) / ".config";
    } else {
        return {};
    }
    const auto dir = config_dir / "MangoHud";
    std::vector<std::filesystem::path> paths;
    if (program.wine_program) {
        const std::string_view name = last_path_component(*program.wine_program);
        // Only the last extension goes: "Foo.exe" gives "wine-Foo.conf". A name without a dot
        // stays whole, since rfind then gives npos.
        paths.push_back(dir / ("wine-" + std::string(name.substr(0, name.rfind('.'))) + ".conf"));
    }
    const auto exe = std::filesystem::path(program.exe_path);
    // With an empty exe_path the first of these would become a bare "MangoHud.conf", resolved
    // against our own working directory.
    if (!program.exe_path.empty()) {
        paths.push_back(exe.parent_path() / "MangoHud.conf");
        // Unlike the Wine name, this one keeps its extension: "game.x86_64" gives
        // "game.x86_64.conf".
        paths.push_back(dir / (exe.filename().string() + ".conf"));
    }
    paths.push_back(dir / "MangoHud.conf");
    return paths;
}

std::optional<std::string> configured_log_folder(const Environment& env, const ProgramIdentity& program,
                                                 const FileReader& read) {
    auto folder = option_value(effective_options(env, program, read), "output_folder");
    // An empty last entry counts as not configured, even when an earlier one named a folder.
    if (!folder || folder->empty()) {
        return std::nullopt;
    }
    return expand_home(std::move(*folder), env);
}

std::optional<std::string> configured_control_name(const Environment& env, const ProgramIdentity& program,
                                                   const FileReader& read, std::uint32_t pid) {
    auto name = option_value(effective_options(env, program, read), "control");
    if (!name || name->empty()) {
        return std::nullopt;
    }
    // Two characters give way to the pid: "mangohud-%p" with pid 4242 becomes "mangohud-4242".
    if (const auto at = name->find("%p"); at != std::string::npos) {
        name->replace(at, 2, std::to_string(pid));
    }
    return name;
}

std::string measuring_config_file(std::optional<std::string_view> user_file,
                                  std::optional<std::string_view> user_variable,
                                  const std::filesystem::path& log_folder, bool show_hud) {
    std::string text = "# Written by lorvane-cli: your MangoHud settings, then what a capture needs.\n";
    if (user_file) {
        text.append(*user_file);
        // Without this newline, the next line written would be glued to the user's last option.
        if (!text.ends_with('\n')) {
            text += '\n';
        }
    }
    if (user_variable) {
        text += "# from MANGOHUD_CONFIG\n";
        // Parsing first turns the separated options into one line each; bare keys come out as
        // "key=1".
        for (const auto& [key, value] : parse_config_variable(*user_variable)) {
            text.append(key).append("=").append(value).append("\n");
        }
    }
    // Must follow the user's settings, because a later entry wins over an earlier one with the
    // same key.
    text +=
        "# for Lorvane's captures\nlog_interval=0\ncontrol=mangohud-%p\noutput_folder=" + log_folder.string() + "\n";
    if (!show_hud) {
        // A restarted log waits for the next statistics sample before its first
        // row (500 ms by default): sampling every frame keeps the joints of a
        // capture logged in pieces to about a frame. The overlay would show a
        // jumpy figure at this rate, so only an invisible one samples so often.
        text += "no_display\nfps_sampling_period=1\n";
    }
    return text;
}

// Follows the same order of variables as config_file_candidates but goes straight to the general
// file. The path is returned without checking that it exists.
std::optional<std::filesystem::path> user_config_file(const Environment& env) {
    if (const auto file = env_value(env, "MANGOHUD_CONFIGFILE")) {
        return std::filesystem::path(*file);
    }
    if (const auto xdg = env_value(env, "XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        return std::filesystem::path(*xdg) / "MangoHud/MangoHud.conf";
    }
    if (const auto home = env_value(env, "HOME")) {
        return std::filesystem::path(*home) / ".config/MangoHud/MangoHud.conf";
    }
    return std::nullopt;
}

std::string steam_launch_option(const std::filesystem::path& config_file) {
    // Steam hands the line to a shell: quote the path unless it is plain.
    const std::string path = config_file.string();
    const bool plain = path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                              "_-.,=/%+@") == std::string::npos;
    std::string value = path;
    if (!plain) {
        value.clear();
        for (const char c : path) {
            // A single quote cannot be escaped inside single quotes, so the string is closed, an
            // escaped quote added and the string reopened: it's becomes 'it'\''s'.
            value += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        value = "'" + value + "'";
    }
    return "MANGOHUD_CONFIGFILE=" + value + " mangohud %command%";
}

std::expected<void, std::string> check_log_folder_path(const std::filesystem::path& folder) {
    const std::string text = folder.string();
    if (!folder.is_absolute()) {
        return std::unexpected("the log folder " + text + " is not an absolute path");
    }
    // size() counts bytes, not characters, so a name in UTF-8 can reach the limit with fewer than
    // 255 letters.
    if (text.size() > max_folder_bytes) {
        return std::unexpected("the log folder " + text + " is longer than MangoHud accepts (255 bytes)");
    }
    if (text.find_first_of(",:;=") != std::string::npos) {
        return std::unexpected("the log folder " + text + " contains one of , : ; = which MangoHud cannot take");
    }
    return {};
}

} // namespace lorvane::fps_monitor
