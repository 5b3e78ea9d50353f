#include "capture/mangohud/mangohud_target.hpp"

#include "capture/mangohud/mangohud_config.hpp"
#include "capture/mangohud/mangohud_errors.hpp"
#include "capture/mangohud/mangohud_probe.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "frames/capture_parser.hpp"
#include "game_detect/process_snapshot_linux.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <unistd.h>

namespace lorvane::fps_monitor {
namespace {

using Stage = MangoHudStage;

// Caps on what a game's /proc entries and settings may make us read: far above
// what a real one holds (a Wine game's maps run to a few MiB, an environment
// to a few hundred KiB), low enough that a hostile one costs little.
constexpr std::size_t max_comm = 4096;
constexpr std::size_t max_environ = std::size_t{4} * 1024 * 1024;
constexpr std::size_t max_maps = std::size_t{64} * 1024 * 1024;
constexpr std::size_t max_socket_table = std::size_t{64} * 1024 * 1024;
constexpr std::size_t max_config = std::size_t{1024} * 1024;

struct Candidate {
    game_detect::ProcessEntry entry;
    Stage stage = Stage::no_mangohud;
    std::string socket_name;
    std::optional<std::string> folder; // configured, for the no-folder text
    // The game's config file that MangoHud would read but we refuse to (too
    // large, a FIFO, a device): the start fails with this text.
    std::optional<std::string> config_error;
};

std::optional<std::string> read_link(const std::filesystem::path& link) {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) == buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string trimmed_comm(const std::filesystem::path& dir) {
    std::string comm = read_file(dir / "comm", max_comm).value_or("");
    if (comm.ends_with('\n')) {
        comm.pop_back();
    }
    return comm;
}

bool matches(const game_detect::ProcessEntry& entry, const std::string& key, const std::filesystem::path& dir) {
    return comparable_process_name(to_utf8_lossy(entry.name)) == key ||
           comparable_process_name(to_utf8_lossy(trimmed_comm(dir))) == key;
}

// The name a user knows a process by: its program's file name, or the shorter
// name it was started through when that leads to it (Debian's glxgears runs as
// glxgears.x86_64-linux-gnu). The capture matches either.
std::string listed_name(const game_detect::ProcessEntry& entry, const std::filesystem::path& dir) {
    constexpr std::size_t comm_limit = 15; // the kernel keeps this many bytes of the name
    const std::string name = to_utf8_lossy(entry.name);
    const std::string comm = to_utf8_lossy(trimmed_comm(dir));
    const bool whole = !comm.empty() && comm.size() < comm_limit;
    return whole && name.size() > comm.size() && name.starts_with(comm) ? comm : name;
}

// The listening socket MangoHud made: the configured name when it is among the
// process's sockets, else the only one, else the one named like MangoHud's.
std::optional<std::string> control_socket(const std::filesystem::path& dir,
                                          const std::map<std::uint64_t, std::string>& listening,
                                          const std::optional<std::string>& configured) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir / "fd", error), end; !error && it != end; it.increment(error)) {
        const auto inode = socket_inode(read_link(it->path()).value_or(""));
        if (const auto found = inode ? listening.find(*inode) : listening.end(); found != listening.end()) {
            names.push_back(found->second);
        }
    }
    if (configured && std::ranges::find(names, *configured) != names.end()) {
        return configured;
    }
    if (names.size() == 1) {
        return names.front();
    }
    const auto named =
        std::ranges::find_if(names, [](const std::string& n) { return to_lower(n).contains("mangohud"); });
    return named == names.end() ? std::nullopt : std::optional(*named);
}

Candidate examine(game_detect::ProcessEntry entry, const std::filesystem::path& root,
                  const std::map<std::uint64_t, std::string>& listening) {
    const auto dir = root / "proc" / std::to_string(entry.pid);
    Candidate candidate{.entry = std::move(entry)};
    if (!maps_mangohud(read_file(dir / "maps", max_maps).value_or(""))) {
        return candidate;
    }
    const Environment env = parse_environ(read_file(dir / "environ", max_environ).value_or(""));
    ProgramIdentity program{read_link(dir / "exe").value_or(""), std::nullopt};
    if (game_detect::is_wine_loader(last_path_component(program.exe_path))) {
        program.wine_program = candidate.entry.path;
    }
    // Paths are the game's own; under a fixture root they lie inside it. A
    // link is followed, as MangoHud does, but the file is read without waiting
    // and within a cap; one that exists and is refused stops the search as
    // MangoHud would stop at it, and fails the start.
    const FileReader read = [&root, &candidate](const std::filesystem::path& path) -> std::optional<std::string> {
        const auto file = root / path.relative_path();
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            return std::nullopt;
        }
        auto text = read_regular_file(file, max_config);
        if (!text) {
            if (!candidate.config_error) {
                candidate.config_error =
                    mangohud_text::unreadable_config(to_utf8_lossy(candidate.entry.name), candidate.entry.pid,
                                                     to_utf8_lossy(path.string()), text.error());
            }
            return std::string();
        }
        return std::move(*text);
    };
    const auto socket =
        control_socket(dir, listening, configured_control_name(env, program, read, candidate.entry.pid));
    if (!socket) {
        candidate.stage = Stage::no_control;
        return candidate;
    }
    candidate.socket_name = *socket;
    candidate.folder = configured_log_folder(env, program, read);
    if (candidate.config_error) {
        return candidate;
    }
    std::error_code error;
    const bool present =
        candidate.folder &&
        std::filesystem::is_directory(root / std::filesystem::path(*candidate.folder).relative_path(), error);
    candidate.stage = present ? Stage::ready : Stage::no_folder;
    return candidate;
}

std::string failure_text(const Candidate& best, std::string_view name) {
    const std::uint32_t pid = best.entry.pid;
    switch (best.stage) {
    case Stage::no_mangohud:
        return mangohud_text::without_mangohud(name, pid);
    case Stage::no_control:
        return mangohud_text::without_control(name, pid);
    case Stage::no_folder:
    case Stage::ready:
        break;
    }
    return mangohud_text::no_log_folder(name, pid, best.folder);
}

} // namespace

std::vector<ProcessFacts> check_mangohud_processes(std::vector<game_detect::ProcessEntry> processes,
                                                   const std::filesystem::path& root) {
    const auto listening = listening_abstract_sockets(read_file(root / "proc/net/unix", max_socket_table).value_or(""));
    std::vector<ProcessFacts> checked;
    for (auto& entry : processes) {
        const Candidate candidate = examine(std::move(entry), root, listening);
        checked.push_back(
            {.pid = candidate.entry.pid,
             .process_name = listed_name(candidate.entry, root / "proc" / std::to_string(candidate.entry.pid)),
             .facts = MangoHudFacts{.stage = candidate.stage,
                                    .log_folder = candidate.folder,
                                    .unreadable_config = candidate.config_error.has_value()}});
    }
    return checked;
}

std::expected<MangoHudTarget, std::string> find_mangohud_target(std::string_view process_name,
                                                                const std::filesystem::path& root) {
    const std::string key = comparable_process_name(process_name);
    const auto listening = listening_abstract_sockets(read_file(root / "proc/net/unix", max_socket_table).value_or(""));
    std::optional<Candidate> best;
    for (auto& entry : game_detect::take_process_snapshot(root)) {
        if (key.empty() || !matches(entry, key, root / "proc" / std::to_string(entry.pid))) {
            continue;
        }
        Candidate candidate = examine(std::move(entry), root, listening);
        if (!best || candidate.stage > best->stage) {
            best = std::move(candidate);
        }
    }
    if (!best) {
        return std::unexpected(mangohud_text::not_running(process_name));
    }
    if (best->config_error) {
        return std::unexpected(std::move(*best->config_error));
    }
    // Only a configured folder makes a candidate ready; the test says so to the reader too.
    if (best->stage != Stage::ready || !best->folder) {
        return std::unexpected(failure_text(*best, process_name));
    }
    return MangoHudTarget{best->entry.pid, to_utf8_lossy(best->entry.name), best->socket_name,
                          root / std::filesystem::path(*best->folder).relative_path()};
}

bool process_alive(std::uint32_t pid, const std::filesystem::path& root) {
    const auto proc = root / "proc" / std::to_string(pid);
    std::error_code error;
    if (!std::filesystem::exists(proc, error)) {
        return false;
    }
    // A game that has exited stays in /proc as a zombie until its parent reaps
    // it: "PID (comm) Z ...". The state follows the last ')', within the first
    // few hundred bytes (comm is at most 16).
    std::array<char, 256> head{};
    std::ifstream stat(proc / "stat", std::ios::binary);
    stat.read(head.data(), head.size());
    const std::string_view text(head.data(), static_cast<std::size_t>(stat.gcount()));
    const auto paren = text.rfind(')');
    if (paren == std::string_view::npos || paren + 2 >= text.size()) {
        return true; // unreadable: the folder says it runs
    }
    const char state = text[paren + 2];
    return state != 'Z' && state != 'X';
}

} // namespace lorvane::fps_monitor
