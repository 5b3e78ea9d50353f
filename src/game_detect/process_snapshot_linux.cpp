/*
 * Lists the processes found under a root's proc directory. Each numeric entry is named after its
 * exe link; if that cannot be read, its comm file gives the name and the path stays empty. When
 * the link leads to a Wine loader, the command line is searched for the program it runs, which
 * then supplies both name and path.
 */
#include "game_detect/process_snapshot_linux.hpp"

#include "common/fs.hpp"
#include "common/text.hpp"

#include <array>
#include <charconv>
#include <system_error>
#include <unistd.h>

namespace lorvane::game_detect {
namespace {

// The kernel marks the link of an executable deleted while running (a game
// updated in place); the file name is still the process's name.
constexpr std::string_view deleted_suffix = " (deleted)";

// The whole text must be a number that fits 32 bits: "self" and "12a" give nothing, which is how
// proc's other entries are passed over.
std::optional<std::uint32_t> parse_pid(std::string_view text) {
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return pid;
}

std::optional<std::string> read_link(const std::filesystem::path& link) {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long target without an error and adds no terminator, so a full buffer may be
    // a cut path and counts as unreadable.
    if (length < 0 || static_cast<std::size_t>(length) == buffer.size()) {
        return std::nullopt;
    }
    std::string target(buffer.data(), static_cast<std::size_t>(length));
    if (target.ends_with(deleted_suffix)) {
        target.resize(target.size() - deleted_suffix.size());
    }
    return target;
}

// Kernel threads and processes of other users: only comm is readable.
std::optional<ProcessEntry> entry_from_comm(std::uint32_t pid, const std::filesystem::path& dir) {
    std::optional<std::string> comm = read_file(dir / "comm");
    if (!comm) {
        return std::nullopt;
    }
    if (comm->ends_with('\n')) {
        comm->pop_back();
    }
    return ProcessEntry{pid, std::move(*comm), std::nullopt};
}

std::optional<ProcessEntry> read_process(std::uint32_t pid, const std::filesystem::path& dir) {
    std::optional<std::string> exe = read_link(dir / "exe");
    if (!exe || exe->empty()) {
        return entry_from_comm(pid, dir);
    }
    if (is_wine_loader(last_path_component(*exe))) {
        if (const auto cmdline = read_file(dir / "cmdline")) {
            // Without a program in the command line, exe stays the loader's own path.
            if (auto program = wine_program(*cmdline)) {
                exe = std::move(program);
            }
        }
    }
    // Copied out before exe is moved into the entry.
    std::string name(last_path_component(*exe));
    return ProcessEntry{pid, std::move(name), std::move(exe)};
}

} // namespace

bool is_wine_loader(std::string_view file_name) {
    return file_name == "wine64-preloader" || file_name == "wine-preloader" || file_name == "wine64" ||
           file_name == "wine";
}

// Arguments are separated by NUL bytes. With "wine64", NUL, "hades.exe", the first ends at 6 and
// is a loader, so 7 bytes go and "hades.exe" is returned. Both min calls cover a last argument
// without a NUL.
std::optional<std::string> wine_program(std::string_view cmdline) {
    while (!cmdline.empty()) {
        const std::size_t end = std::min(cmdline.find('\0'), cmdline.size());
        const std::string_view argument = cmdline.substr(0, end);
        const std::string_view file_name = last_path_component(argument);
        if (!file_name.empty() && !is_wine_loader(file_name)) {
            return std::string(argument);
        }
        cmdline.remove_prefix(std::min(end + 1, cmdline.size()));
    }
    return std::nullopt;
}

std::vector<ProcessEntry> take_process_snapshot(const std::filesystem::path& root) {
    std::vector<ProcessEntry> processes;
    std::error_code error;
    std::filesystem::directory_iterator it(root / "proc", error);
    // An error while opening or advancing ends the walk, and the entries gathered so far are
    // returned.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string file_name = it->path().filename().string();
        if (const auto pid = parse_pid(file_name)) {
            if (auto entry = read_process(*pid, it->path())) {
                processes.push_back(std::move(*entry));
            }
        }
    }
    return processes;
}

std::vector<ProcessEntry> take_process_snapshot() {
    return take_process_snapshot("/");
}

} // namespace lorvane::game_detect
