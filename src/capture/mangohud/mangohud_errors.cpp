/*
 * Builds the messages shown when a MangoHud capture cannot start or finish. Functions that are
 * given a pid describe the game through process(), so it reads the same in each of them. Where the
 * remedy is to start the game differently, the text ends with the shared restart_hint.
 */
#include "capture/mangohud/mangohud_errors.hpp"

#include <fmt/format.h>

namespace lorvane::fps_monitor::mangohud_text {
namespace {

// Inserted both after a full stop and after "or: ", so it has to stand as complete sentences of
// its own.
constexpr std::string_view restart_hint =
    "Quit the game and start it with `lorvane-cli launch -- COMMAND`, or for a Steam game put the line printed by "
    "`lorvane-cli launch-option` in its launch options, then start the capture again.";

// For "vkcube" and 4242 this gives "vkcube" (pid 4242), with the quotes included.
std::string process(std::string_view name, std::uint32_t pid) {
    return fmt::format("\"{}\" (pid {})", name, pid);
}

} // namespace

std::string not_running(std::string_view name) {
    return fmt::format("No running process is named \"{}\". Start the game (with MangoHud, see `lorvane-cli launch`), "
                       "check the name with `lorvane-cli scan_running_games`, then start the capture again.",
                       name);
}

std::string without_mangohud(std::string_view name, std::uint32_t pid) {
    return fmt::format("{} is running without MangoHud, which Lorvane measures frames with on Linux. {}",
                       process(name, pid), restart_hint);
}

std::string without_control(std::string_view name, std::uint32_t pid) {
    return fmt::format("MangoHud is loaded in {} but its logging control is off (no control socket), so logging "
                       "cannot be started from outside. {}",
                       process(name, pid), restart_hint);
}

std::string no_log_folder(std::string_view name, std::uint32_t pid, const std::optional<std::string>& folder) {
    // A missing folder can be created while the game runs, so that remedy comes first; with no
    // folder set, only a restart with other settings is offered.
    if (folder) {
        return fmt::format("MangoHud in {} writes its logs to {}, which does not exist. Create that folder and start "
                           "the capture again, or: {}",
                           process(name, pid), *folder, restart_hint);
    }
    return fmt::format("MangoHud in {} has no log folder (output_folder is not set), so it would write no log. {}",
                       process(name, pid), restart_hint);
}

// `detail` lands inside parentheses, so it should be a short phrase without a full stop, such as
// "no greeting within 2000 ms".
std::string no_answer(std::string_view name, std::uint32_t pid, std::string_view detail) {
    return fmt::format("MangoHud in {} did not answer on its control socket ({}). It answers only while the game "
                       "draws frames: bring a paused or minimised game to the front. Another program connected to "
                       "it (another capture, mangoapp, a MangoHud control tool) also keeps it from answering; close "
                       "that and start the capture again. MangoHud set up with read_cfg and control= together in "
                       "MANGOHUD_CONFIG never answers: start the game with `lorvane-cli launch -- COMMAND`.",
                       process(name, pid), detail);
}

// Covers a connection closed before the greeting as well as a start command that could not be
// sent.
std::string ended_before_start(std::string_view name, std::uint32_t pid) {
    return fmt::format("{} ended before the capture could start.", process(name, pid));
}

std::string ended_without_log(std::string_view name, std::string_view version) {
    return fmt::format("\"{}\" ended during the capture and its MangoHud ({}) left no frames: this version writes "
                       "its log only when logging stops, and the game ended before the first piece of the capture "
                       "was written (every few seconds). Capture a little longer before closing the game "
                       "(MangoHud 0.6.9 and later keep every frame of a game that ends).",
                       name, version);
}

// The text names the version before the game, so the format arguments are not in parameter order;
// swapping them would still compile. Callers cut the wait to whole seconds: 2500 ms reads as 2 s.
std::string no_finish(std::string_view name, std::string_view version, int seconds) {
    return fmt::format("MangoHud ({}) in \"{}\" did not finish its log within {} s and no frames were written. It "
                       "works only while the game draws frames: bring a paused or minimised game to the front and "
                       "try again.",
                       version, name, seconds);
}

std::string unreadable_log(std::string_view path, std::string_view reason) {
    return fmt::format("cannot read the MangoHud log {}: {}", path, reason);
}

// `reason` is followed by a full stop here and should not bring its own. The 1 MiB is plain text,
// so a change of that limit has to be repeated in it.
std::string unreadable_config(std::string_view name, std::uint32_t pid, std::string_view path,
                              std::string_view reason) {
    return fmt::format("MangoHud in {} reads its settings from {}, which Lorvane does not read: {}. Point "
                       "MANGOHUD_CONFIGFILE at a MangoHud.conf (a regular file of at most 1 MiB), or: {}",
                       process(name, pid), path, reason, restart_hint);
}

} // namespace lorvane::fps_monitor::mangohud_text
