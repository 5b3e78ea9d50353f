// launch_process on this machine: exit codes, waiting, ending, refusals.
#include "process/child_process.hpp"

#include "common/fs.hpp"
#include "presentmon_double/proc_inspect.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;

TEST(LaunchProcess, ReportsExitCodes) {
    // The first entry of a command is the program and the rest are its arguments. A child ended by
    // a signal is expected to report 128 plus the signal number, so `kill -9 $$` gives 128 + 9 =
    // 137.
    const struct {
        std::vector<std::string> command;
        int code;
    } cases[] = {
        {{"/bin/true"}, 0},
        {{"/bin/false"}, 1},
        {{"/bin/sh", "-c", "exit 7"}, 7},
        {{"/bin/sh", "-c", "kill -9 $$"}, 137},
    };
    for (const auto& c : cases) {
        // For a one-word command such as /bin/true the iterator range is empty, so the program is
        // launched without arguments.
        auto child = launch_process({c.command[0], {c.command.begin() + 1, c.command.end()}, "."});
        ASSERT_TRUE(child.has_value()) << c.command.back();
        EXPECT_EQ((*child)->wait_for(10s), c.code) << c.command.back();
    }
}

TEST(LaunchProcess, WaitsWithATimeoutAndEndsALingeringChild) {
    // Later counts are compared with this snapshot, so processes that were already there do not
    // matter.
    const auto before = test::processes();
    auto child = launch_process({"/bin/sleep", {"30"}, "."});
    ASSERT_TRUE(child.has_value());
    // An empty result means the time ran out with the child still running; the next check shows
    // that waiting did not end it.
    EXPECT_EQ((*child)->wait_for(50ms), std::nullopt);
    EXPECT_EQ(test::processes().size(), before.size() + 1);
    (*child)->kill();
    // With a zero timeout there is no time left to wait, so this passes only if the exit status is
    // available as soon as kill() returns.
    EXPECT_EQ((*child)->wait_for(0ms), 128 + 9);
    EXPECT_EQ(test::processes(), before); // reaped, not a zombie

    auto forgotten = launch_process({"/bin/sleep", {"30"}, "."});
    ASSERT_TRUE(forgotten.has_value());
    forgotten->reset(); // its owner going away ends it
    EXPECT_EQ(test::processes(), before);
}

TEST(LaunchProcess, RunsInTheGivenFolder) {
    lorvane::test::TempDir dir;
    // The "sh" after the script fills $0, which makes the folder $1. `pwd -P` prints a path with
    // links resolved, so the expected path has to be canonical or a linked temp folder would not
    // match.
    auto child =
        launch_process({"/bin/sh",
                        {"-c", "test \"$(pwd -P)\" = \"$1\"", "sh", std::filesystem::canonical(dir.path()).string()},
                        dir.path()});
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ((*child)->wait_for(10s), 0);
}

TEST(LaunchProcess, RefusalsCarryTheSystemMessage) {
    lorvane::test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "bin" / "PresentMon.exe");
    dir.write("not_executable", "data");
    // Three ways to fail: no such file gives error 2, while a folder and a file without execute
    // permission both give error 13.
    const struct {
        std::filesystem::path program;
        std::string text;
    } cases[] = {
        {dir.path() / "missing", "No such file or directory (os error 2)"},
        {dir.path() / "bin" / "PresentMon.exe", "Permission denied (os error 13)"},
        {dir.path() / "not_executable", "Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        const auto child = launch_process({c.program, {}, "."});
        ASSERT_FALSE(child.has_value()) << c.program;
        EXPECT_EQ(child.error().text(), c.text);
    }
}

// Processes whose process group is `group` (from /proc/PID/stat: "pid (comm) state ppid pgrp ...").
std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Entries that are not processes, and processes that end during the scan, give no usable
        // text and are skipped below.
        const auto stat = read_file(entry.path() / "stat").value_or("");
        // The name may itself contain parentheses, so the fields are counted from the last one:
        // "42 (a) b) S 7 42" still gives state S, parent 7 and group 42.
        const auto after_name = stat.rfind(')');
        if (after_name == std::string::npos) {
            continue;
        }
        pid_t pid = 0;
        pid_t parent = 0;
        pid_t pgrp = 0;
        char state = 0;
        // A zombie has already ended and only waits to be reaped, so it does not count as a living
        // member.
        if (std::sscanf(stat.c_str(), "%d", &pid) == 1 &&
            std::sscanf(stat.c_str() + after_name + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
            state != 'Z') {
            found.push_back(pid);
        }
    }
    return found;
}

bool wait_until_gone(pid_t group) {
    // Polls for about 5 s, because members may take a moment to disappear after the signal.
    for (int i = 0; i < 500 && !group_members(group).empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return group_members(group).empty();
}

TEST(LaunchProcess, TheChildInheritsOnlyTheStandardDescriptors) {
    // Not close-on-exec, as a library of the window might leave one.
    const int stray = open("/dev/null", O_RDONLY);
    // A number below 3 would be a standard descriptor, which the child is meant to have.
    ASSERT_GE(stray, 3);
    const std::string probe = "/proc/self/fd/" + std::to_string(stray);
    auto child = launch_process({"/bin/sh", {"-c", "test ! -e " + probe + " && test -e /proc/self/fd/2"}, "."});
    // Closed only after the launch: the descriptor must be open at that moment for the probe to
    // prove anything.
    close(stray);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ((*child)->wait_for(10s), 0) << "the child inherited descriptor " << stray;
}

TEST(LaunchProcess, EndingTheChildEndsEverythingItStarted) {
    lorvane::test::TempDir dir;
    const auto pid_file = dir.path() / "grandchild";
    // `$!` is the pid of the background sleep, and `wait` keeps the shell alive beside it, so the
    // group has two members until the kill.
    auto child = launch_process({"/bin/sh", {"-c", "sleep 30 & echo $! > " + pid_file.string() + "; wait"}, "."});
    ASSERT_TRUE(child.has_value());
    // The redirection creates the file before the pid is in it, so the loop waits for content and
    // not just for the file.
    for (int i = 0; i < 500 && read_file(pid_file).value_or("").empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const auto grandchild = static_cast<pid_t>(std::stol(read_file(pid_file).value_or("0")));
    ASSERT_GT(grandchild, 0);
    const auto group = static_cast<pid_t>(getpgid(grandchild));
    EXPECT_NE(group, getpgrp()) << "the child shares our process group";
    EXPECT_EQ(group_members(group).size(), 2u);
    (*child)->kill();
    EXPECT_TRUE(wait_until_gone(group)) << "the grandchild outlived the child";
}

TEST(LaunchProcess, TheChildEndsWhenItsParentIsKilled) {
    std::array<int, 2> report{};
    ASSERT_EQ(pipe(report.data()), 0);
    std::fflush(nullptr);
    const pid_t parent = fork();
    if (parent == 0) {
        // A program that launches a child and is then killed outright, with no chance to end it.
        auto child = launch_process({"/bin/sleep", {"30"}, "."});
        const std::string line = child ? "started" : "failed";
        (void)!write(report[1], line.data(), line.size());
        // Staying here keeps `child` in scope. Returning would destroy it and end the sleep the
        // ordinary way, which is not the case under test.
        pause();
        _exit(0);
    }
    // With this copy of the write end closed, the read below sees end of file instead of blocking
    // if the forked process dies without reporting.
    close(report[1]);
    std::array<char, 16> buffer{};
    const auto n = read(report[0], buffer.data(), buffer.size());
    close(report[0]);
    ASSERT_EQ(std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0), "started");
    // The parent's child, then the parent itself killed.
    pid_t sleeper = 0;
    // The pipe carries no pid, so the sleep is found by its parent's pid. This has to come before
    // the kill, since an orphan is given a new parent.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto stat = read_file(entry.path() / "stat").value_or("");
        const auto after_name = stat.rfind(')');
        int ppid = 0;
        char state = 0;
        if (after_name != std::string::npos &&
            std::sscanf(stat.c_str() + after_name + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
            sleeper = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
    }
    ASSERT_GT(sleeper, 0);
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        const auto stat = read_file("/proc/" + std::to_string(sleeper) + "/stat").value_or("");
        // Either the /proc entry has vanished, or the process is a zombie that its new parent has
        // yet to reap.
        gone = stat.empty() || stat.find(") Z") != std::string::npos;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the child outlived its killed parent";
    kill(sleeper, SIGKILL);
}

// A grandchild that left the child's process group and session (setsid), and
// the parent killed outright: neither the child nor the grandchild lives on.
TEST(LaunchProcess, NothingTheChildStartedOutlivesItsKilledParent) {
    lorvane::test::TempDir dir;
    const auto child_file = dir.path() / "child";
    const auto escaped_file = dir.path() / "escaped";
    std::fflush(nullptr);
    const pid_t parent = fork();
    if (parent == 0) {
        // Both shells write their pid and then `exec` sleep, which keeps that pid, so the files
        // name the long-running processes themselves.
        auto child =
            launch_process({"/bin/sh",
                            {"-c", "setsid /bin/sh -c 'echo $$ > " + escaped_file.string() +
                                       "; exec sleep 300' & echo $$ > " + child_file.string() + "; exec sleep 300"},
                            "."});
        pause();
        _exit(child ? 0 : 1);
    }
    const auto pid_in = [](const std::filesystem::path& file) {
        for (int i = 0; i < 1000 && read_file(file).value_or("").empty(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return static_cast<pid_t>(std::stol(read_file(file).value_or("0")));
    };
    const pid_t child = pid_in(child_file);
    const pid_t escaped = pid_in(escaped_file);
    ASSERT_GT(child, 0);
    ASSERT_GT(escaped, 0);
    for (int i = 0; i < 500 && getsid(escaped) != escaped; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // A session leader's session id equals its own pid. Without this check, a grandchild still in
    // the child's session would make the test pass without covering the escape.
    ASSERT_EQ(getsid(escaped), escaped) << "the grandchild did not leave the child's session";
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    // waitpid works only on direct children, and neither process is one of ours, so their state is
    // read from /proc.
    const auto gone = [](pid_t pid) {
        const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
        return stat.empty() || stat.find(") Z") != std::string::npos;
    };
    for (int i = 0; i < 500 && !(gone(child) && gone(escaped)); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone(child)) << "the child outlived its killed parent";
    EXPECT_TRUE(gone(escaped)) << "the grandchild outlived the killed parent";
    // Cleanup for a failed check, so that no sleep stays behind for the rest of its 300 s.
    kill(child, SIGKILL);
    kill(escaped, SIGKILL);
}

} // namespace
} // namespace lorvane::fps_monitor
