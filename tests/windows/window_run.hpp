// Running lorvane.exe from the window tests: a folder with the program (and
// the stand-in loader), its environment, its standard error, and the text of
// a message box it shows.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lorvane {

struct WindowRun {
    int exit_code = -1;
    std::string err;    // standard error
    std::string dialog; // the message box's text, empty when none was shown
};

// Copies lorvane.exe (and the stand-in as WebView2Loader.dll) into `folder`.
std::filesystem::path install_program(const std::filesystem::path& folder, bool with_loader);

// Runs `program` with `env` added until it ends (at most 90 s). With
// `answer_dialog`, a message box it shows is read and answered with OK.
// `while_running`, when given, is called once the program has started and
// before it is waited for.
WindowRun run_window(const std::filesystem::path& program, const std::vector<std::pair<std::string, std::string>>& env,
                     bool answer_dialog = false,
                     const std::function<void(const PROCESS_INFORMATION&)>& while_running = {});

// A process named `name` that waits until it is stopped.
PROCESS_INFORMATION start_stand_in_game(const std::filesystem::path& folder, const std::string& name);
void stop_process(PROCESS_INFORMATION process);

// A file's whole text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The system's handler for each scheme becomes a recorder appending to `log`.
void register_url_recorder(const std::vector<std::string>& schemes, const std::filesystem::path& log);

} // namespace lorvane
