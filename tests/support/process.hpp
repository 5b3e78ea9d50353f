// Running a program from a test: its exit code and both output streams.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::test {

struct ProcessResult {
    int exit_code = -1; // -1 when it did not end normally (signal, time-out)
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> env; // set on top of the test's environment
    std::vector<std::string> unset_env;
    std::filesystem::path cwd;
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

// Path of a program built into the build's bin/ folder.
std::filesystem::path bin_path(const std::string& name);
std::filesystem::path fixtures_dir();
// The text of tests/fixtures/capture/NAME; a test failure when it cannot be read.
std::string capture_fixture_text(const std::string& name);

} // namespace lorvane::test
