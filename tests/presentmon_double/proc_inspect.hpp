// What runs on this machine, from /proc: for tests that check a capture leaves
// no process or thread behind.
#pragma once

#include "common/fs.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lorvane::test {

inline std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// A thread's task leaves /proc a moment after join() returns (the thread clears its
// id, then the kernel drops its entry), so counts taken around a join wait for that.

// The count to compare a test's end with, taken once a first thread has come and
// gone: a sanitizer's runtime starts a thread of its own with the first thread.
inline std::size_t baseline_thread_count() {
    pid_t joined = 0;
    std::thread([&joined] { joined = gettid(); }).join();
    const auto task = std::filesystem::path("/proc/self/task") / std::to_string(joined);
    for (int i = 0; i < 1000 && std::filesystem::exists(task); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return thread_count();
}

// The count once it has come down to `expected`, or after a second: a thread that
// is still running by then is one that outlived its work.
inline std::size_t settled_thread_count(std::size_t expected) {
    std::size_t count = thread_count();
    for (int i = 0; i < 1000 && count > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = thread_count();
    }
    return count;
}

// Processes whose executable is `program`, or, with `program` empty, whose parent is us.
inline std::vector<pid_t> processes(const std::filesystem::path& program = {}) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (!program.empty()) {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error).string();
            if (!error && (exe == program.string() || exe == program.string() + " (deleted)")) {
                found.push_back(pid);
            }
            continue;
        }
        const auto stat = read_file(entry.path() / "stat").value_or("");
        const auto after_name = stat.rfind(')');
        // "pid (comm) state ppid ..."
        if (after_name != std::string::npos && after_name + 4 < stat.size() &&
            std::stol(stat.substr(after_name + 4)) == getpid()) {
            found.push_back(pid);
        }
    }
    return found;
}

} // namespace lorvane::test
