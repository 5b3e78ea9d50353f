// For tests that run the PresentMon double: installing it as bin/PresentMon.exe
// and reading back the arguments each run of it received.
#pragma once

#include "capture/capturer.hpp"
#include "capture/presentmon/presentmon_source.hpp"
#include "common/fs.hpp"
#include "support/process.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::test {

inline std::filesystem::path install_presentmon_double(const std::filesystem::path& dir) {
    const auto target = dir / "bin" / "PresentMon.exe";
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(bin_path("presentmon_double"), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

// Captures with the double installed below `dir`, their private folders made in dir/captures.
inline fps_monitor::CaptureOptions double_options(const std::filesystem::path& dir,
                                                  fps_monitor::PresentMonOptions options = {}) {
    options.program_dir = dir;
    options.capture_root = dir / "captures";
    return {.start_source = fps_monitor::presentmon_source(std::move(options))};
}

// The capture file of the one capture running with double_options(dir); empty while there is none.
inline std::filesystem::path running_capture_file(const std::filesystem::path& dir) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "captures", error)) {
        return entry.path() / "fps.csv";
    }
    return {};
}

// One entry per run: its arguments (argv[1..]) exactly as received.
inline std::vector<std::vector<std::string>> read_argv_log(const std::filesystem::path& log) {
    const std::string text = read_file(log).value_or("");
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::vector<std::string>> runs;
    for (std::size_t i = 0; i < words.size();) {
        const std::size_t count = std::stoul(words[i]);
        runs.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                          words.begin() + static_cast<std::ptrdiff_t>(i + 1 + count));
        i += count + 1;
    }
    return runs;
}

inline std::filesystem::path capture_fixture(const std::string& name) {
    return fixtures_dir() / "capture" / name;
}

inline const std::string far_cry_capture = "cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv";

} // namespace lorvane::test
