// launch_process on this machine: exit codes, waiting, ending, refusals.
#include "fps_monitor/child_process.hpp"

#include "presentmon_double/proc_inspect.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;

// A normal exit gives the program's own code, while death by a signal gives 128 plus the signal
// number. In the last case the shell kills itself with signal 9, so 128 + 9 = 137.
TEST(LaunchProcess, ReportsExitCodes) {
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
        // The first element is the program and the rest are its arguments; for a single element
        // the range is empty.
        auto child = launch_process({c.command[0], {c.command.begin() + 1, c.command.end()}, "."});
        ASSERT_TRUE(child.has_value()) << c.command.back();
        // The ten seconds are only an upper limit, so a child that never ends fails the case
        // instead of blocking the run.
        EXPECT_EQ((*child)->wait_for(10s), c.code) << c.command.back();
    }
}

TEST(LaunchProcess, WaitsWithATimeoutAndEndsALingeringChild) {
    const auto before = test::processes();
    auto child = launch_process({"/bin/sleep", {"30"}, "."});
    ASSERT_TRUE(child.has_value());
    // No value means the child is still running; running out of time does not end it.
    EXPECT_EQ((*child)->wait_for(50ms), std::nullopt);
    EXPECT_EQ(test::processes().size(), before.size() + 1);
    (*child)->kill();
    // With no time to wait, the code must be available at once, so kill() has to have taken effect
    // before it returned.
    EXPECT_EQ((*child)->wait_for(0ms), 128 + 9);
    EXPECT_EQ(test::processes(), before); // reaped, not a zombie

    auto forgotten = launch_process({"/bin/sleep", {"30"}, "."});
    ASSERT_TRUE(forgotten.has_value());
    // The arrow reaches the owning pointer inside the expected, so this reset() destroys the child
    // object and is not a call on the child.
    forgotten->reset(); // its owner going away ends it
    EXPECT_EQ(test::processes(), before);
}

// The shell compares the folders itself and its exit code carries the answer, 0 for a match. The
// word sh fills $0, so the path arrives as $1. Since pwd -P resolves symbolic links, the expected
// path is made canonical too.
TEST(LaunchProcess, RunsInTheGivenFolder) {
    lorvane::test::TempDir dir;
    auto child =
        launch_process({"/bin/sh",
                        {"-c", "test \"$(pwd -P)\" = \"$1\"", "sh", std::filesystem::canonical(dir.path()).string()},
                        dir.path()});
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ((*child)->wait_for(10s), 0);
}

// A program that cannot be executed has to fail the launch itself, with the system's text and
// error number, and not appear as a child with an odd exit code. A directory is refused with the
// same error 13 as a file without execute permission.
TEST(LaunchProcess, RefusalsCarryTheSystemMessage) {
    lorvane::test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "bin" / "PresentMon.exe");
    dir.write("not_executable", "data");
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
        // Must hold before the next line, because error() may only be read when there is no value.
        ASSERT_FALSE(child.has_value()) << c.program;
        EXPECT_EQ(child.error().text(), c.text);
    }
}

} // namespace
} // namespace lorvane::fps_monitor
