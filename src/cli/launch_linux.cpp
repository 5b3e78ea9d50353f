// `lorvane-cli launch [--hud] -- COMMAND [ARGS...]` runs a program with
// MangoHud loaded and set up for measuring (every frame logged, logging
// control on, logs in the folder Lorvane owns, the user's own MangoHud
// settings kept, through a config file of its own); the program replaces
// this process, its arguments untouched.
// `lorvane-cli launch-option [--hud]` prints the same set-up as a Steam launch option.
#include "capture/mangohud/mangohud_config.hpp"
#include "capture/mangohud/taken_logs.hpp"
#include "cli/tools.hpp"
#include "common/paths.hpp"
#include "common/safe_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace lorvane::cli {
namespace {

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read before any thread starts
    return value == nullptr ? std::nullopt : std::optional<std::string_view>(value);
}

// Files of the user's that are larger than this are not MangoHud settings.
constexpr std::size_t user_config_cap = std::size_t{1} << 20;

// The folder Lorvane's captures read, created inside Lorvane's private
// folder; the error says why it cannot be used.
std::expected<std::filesystem::path, std::string> prepared_log_folder() {
    const auto data = data_dir();
    if (!data) {
        return std::unexpected("there is no folder for logs: " + data.error());
    }
    auto folder = *data / "mangohud";
    if (const auto usable = fps_monitor::check_log_folder_path(folder); !usable) {
        return std::unexpected(usable.error());
    }
    for (const auto& dir : {folder.parent_path(), folder}) {
        if (auto prepared = prepare_private_dir(dir); !prepared) {
            return std::unexpected(prepared.error());
        }
    }
    // Logs the game writes with MangoHud's own key are picked up from here; those read before are not.
    if (auto listed = fps_monitor::start_taken_list(folder); !listed) {
        std::fprintf(stderr, "lorvane-cli: warning: %s\n", listed.error().c_str());
    }
    return folder;
}

// The user's own settings, when they are theirs to give: a regular file of
// theirs (or root's) of sane size. Anything else is skipped with a warning:
// the game still starts, measured, just without those settings.
std::optional<std::string> user_settings(const std::filesystem::path& file) {
    auto text = read_owned_file(file, user_config_cap);
    if (text) {
        return std::move(*text);
    }
    if (!text.error().missing) {
        std::fprintf(stderr, "lorvane-cli: warning: your MangoHud settings are not used: %s\n",
                     text.error().text.c_str());
    }
    return std::nullopt;
}

// Each launch gets a config file of its own, in a private folder named by a
// unique id and owned by this process (the game, after exec): a game reads
// its file while it runs and MangoHud reloads it when it changes, so a file
// shared by launches would turn one launch's overlay on in every other game.
constexpr const char* launch_prefix = "launch";
// The Steam launch option is printed once and used by every Steam game: it
// needs a stable file, one for each choice of overlay, and none of launch's.
constexpr const char* steam_file = "MangoHud.conf";
constexpr const char* steam_hud_file = "MangoHud-hud.conf";

// A file Lorvane wrote (a game started from a game Lorvane set up already):
// not the user's settings.
bool is_ours(const std::filesystem::path& file, const std::filesystem::path& lorvane_dir) {
    const auto dir = file.parent_path();
    return dir == lorvane_dir ? file.filename() == steam_file || file.filename() == steam_hud_file
                              : dir.parent_path() == lorvane_dir && file.filename() == steam_file &&
                                    dir.filename().string().starts_with(std::string(launch_prefix) + "-");
}

// The text of a config file that starts games ready to measure, from the
// user's own settings (`with_variable`: their MANGOHUD_CONFIG too) and the
// capture's.
std::string config_text(const std::filesystem::path& log_folder, bool show_hud, bool with_variable) {
    fps_monitor::Environment vars;
    for (const char* name : {"MANGOHUD_CONFIGFILE", "XDG_CONFIG_HOME", "HOME"}) {
        if (const auto value = env(name)) {
            vars.emplace(name, std::string(*value));
        }
    }
    const auto user_file = fps_monitor::user_config_file(vars);
    const bool ours = user_file && is_ours(*user_file, log_folder.parent_path());
    const auto user_text = user_file && !ours ? user_settings(*user_file) : std::nullopt;
    const auto variable = with_variable && !ours ? env("MANGOHUD_CONFIG") : std::nullopt;
    return fps_monitor::measuring_config_file(user_text, variable, log_folder, show_hud);
}

// The config file of one launch, in a new private folder; the folders of
// launched games that have ended are removed first.
std::expected<std::filesystem::path, std::string> launch_config_file(bool show_hud) {
    const auto folder = prepared_log_folder();
    if (!folder) {
        return std::unexpected(folder.error());
    }
    remove_stale_private_dirs(launch_prefix, folder->parent_path());
    const auto dir = make_private_dir(launch_prefix, folder->parent_path());
    if (!dir) {
        return std::unexpected(dir.error());
    }
    auto file = *dir / steam_file;
    if (auto written = replace_file(file, config_text(*folder, show_hud, true)); !written) {
        return std::unexpected(written.error());
    }
    return file;
}

// The Steam launch option's file, written afresh each time it is printed.
std::expected<std::filesystem::path, std::string> steam_config_file(bool show_hud) {
    const auto folder = prepared_log_folder();
    if (!folder) {
        return std::unexpected(folder.error());
    }
    auto file = folder->parent_path() / (show_hud ? steam_hud_file : steam_file);
    if (auto written = replace_file(file, config_text(*folder, show_hud, false)); !written) {
        return std::unexpected(written.error());
    }
    return file;
}

int fail_launch(const std::string& text) {
    std::fprintf(stderr, "lorvane-cli: %s\n", text.c_str());
    return exit_failed;
}

} // namespace

namespace {

int launch_usage(const std::string& problem) {
    std::fprintf(stderr, "lorvane-cli: %s\nusage: lorvane-cli launch [--hud] -- COMMAND [ARGS...]\n", problem.c_str());
    return exit_usage;
}

} // namespace

int run_launch(std::span<const std::string_view> args) {
    bool hud = false;
    std::size_t first = 0;
    for (; first < args.size() && args[first].starts_with("--"); ++first) {
        if (args[first] == "--") {
            ++first;
            break;
        }
        if (args[first] != "--hud") {
            return launch_usage("launch has no option " + std::string(args[first]));
        }
        hud = true;
    }
    if (first >= args.size()) {
        return launch_usage("launch needs the program to start");
    }
    const auto config = launch_config_file(hud);
    if (!config) {
        return fail_launch(config.error());
    }
    // NOLINTBEGIN(concurrency-mt-unsafe): single-threaded until exec
    unsetenv("MANGOHUD_CONFIG");
    setenv("MANGOHUD_CONFIGFILE", config->c_str(), 1);
    // NOLINTEND(concurrency-mt-unsafe)
    std::vector<std::string> words = {"mangohud"};
    words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execvp("mangohud", argv.data());
    if (errno == ENOENT) {
        return fail_launch("mangohud is not installed or not on PATH (Debian: apt-get install mangohud)");
    }
    return fail_launch(std::string("cannot run mangohud: ") + std::strerror(errno)); // NOLINT(concurrency-mt-unsafe)
}

int run_launch_option(std::span<const std::string_view> args) {
    const bool hud = args.size() == 1 && args.front() == "--hud";
    if (!args.empty() && !hud) {
        std::fputs("usage: lorvane-cli launch-option [--hud]\n", stderr);
        return exit_usage;
    }
    const auto config = steam_config_file(hud);
    if (!config) {
        return fail_launch(config.error());
    }
    std::printf("%s\n", fps_monitor::steam_launch_option(*config).c_str());
    return 0;
}

} // namespace lorvane::cli
