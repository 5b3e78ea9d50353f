/*
 * Prepares folders and replay data for a capture double, watches for its pid files, and samples
 * this process's resource use through /proc. A Workspace supplies the folder that the pid file
 * functions then search, and both of those go through one listing of its bin folder. Replay
 * settings travel through the environment, so they must be in place before the double is launched.
 * Two resource counts can be compared to show what a run left behind.
 */
#include "soak_support.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lorvane::soak {
namespace {

// The double keeps one pid file per session beside its executable:
// bin/presentmon_double[.<session>].pid.
std::vector<std::filesystem::path> pid_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // With the error code, a bin folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "bin", error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("presentmon_double") && name.ends_with(".pid")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

std::size_t entries_in(const std::filesystem::path& dir) {
    const std::filesystem::directory_iterator entries(dir);
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// "pid (comm) state ppid ...": the comm may hold spaces and parentheses.
bool is_child_of_this_process(const std::filesystem::path& proc_entry) {
    std::ifstream in(proc_entry / "stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto after_name = stat.rfind(')');
    // The parent id starts four characters after the last parenthesis: in "12 (a) b) S 40 1" that
    // skips ") S " and strtol reads 40, stopping at the space. A process that ended before the
    // read leaves an empty string and is not counted.
    if (after_name == std::string::npos || after_name + 4 >= stat.size()) {
        return false;
    }
    return std::strtol(stat.c_str() + after_name + 4, nullptr, 10) == getpid();
}

} // namespace

Workspace::Workspace() {
    // mkdtemp replaces the six X's in place, so the buffer must be writable and holds the real
    // folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-soak-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

Workspace::~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path Workspace::capture_folder(const std::string& name) const {
    const auto folder = m_path / name;
    std::filesystem::create_directories(folder / "bin");
    // The double is looked up beside the running executable, so the working directory does not
    // matter.
    const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::filesystem::copy_file(here / "presentmon_double", folder / "bin" / "PresentMon.exe",
                               std::filesystem::copy_options::overwrite_existing);
    return folder;
}

void Workspace::use_replay(int rows, int rows_per_second) const {
    const auto replay = m_path / "replay.csv";
    std::ofstream out(replay, std::ios::binary);
    out << "Application,ProcessID,MsBetweenPresents\r\n";
    for (int i = 0; i < rows; ++i) {
        // Frame times climb from 10.5 to 29.5 and repeat every 20 rows: row 19 gives 29.5, row 20
        // gives 10.5 again.
        out << "soak.exe,4242," << 10 + i % 20 << ".5\r\n";
    }
    // Only processes started later inherit these variables. The stream is flushed when this method
    // returns, so launch the double after that.
    setenv("LORVANE_PM_DOUBLE_REPLAY", replay.c_str(), 1);
    setenv("LORVANE_PM_DOUBLE_RATE", std::to_string(rows_per_second).c_str(), 1);
}

bool wait_for_capture(const std::filesystem::path& folder, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The double creates the file, then writes its pid: only a whole line counts,
    // or the stop's -terminate_existing_session could read nothing and end nothing.
    const auto written = [&] {
        for (const auto& pid_file : pid_files(folder)) {
            std::ifstream in(pid_file);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (text.ends_with('\n')) {
                return true;
            }
        }
        return false;
    };
    // The files are checked before the clock, so even a zero timeout looks once. A complete pid
    // file from an earlier run also satisfies the wait; clear it with remove_stale_pid_file before
    // launching again.
    while (!written()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool remove_stale_pid_file(const std::filesystem::path& folder) {
    bool removed = false;
    for (const auto& pid_file : pid_files(folder)) {
        std::error_code error;
        // The removal stands left of the || so that it still runs for the remaining files once one
        // has been removed.
        removed = std::filesystem::remove(pid_file, error) || removed;
    }
    return removed;
}

ResourceCounts count_resources() {
    ResourceCounts counts;
    counts.threads = entries_in("/proc/self/task");
    counts.descriptors = entries_in("/proc/self/fd") - 1; // the listing's own descriptor
    // Only direct children count, including ended ones not yet waited for, as they stay listed in
    // /proc.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos && is_child_of_this_process(entry.path())) {
            ++counts.children;
        }
    }
    return counts;
}

std::string describe(const ResourceCounts& counts) {
    return "threads " + std::to_string(counts.threads) + ", open descriptors " + std::to_string(counts.descriptors) +
           ", child processes " + std::to_string(counts.children);
}

} // namespace lorvane::soak
