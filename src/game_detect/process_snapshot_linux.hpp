// The Linux process snapshot, read from <root>/proc so tests can point it at
// a fixture tree. Runs on the calling thread; keeps nothing between calls.
#pragma once

#include "game_detect/process_snapshot.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::game_detect {

// Every process under <root>/proc, in directory order. A process whose
// executable link cannot be read is named from its comm file without a path;
// one that is gone before it could be named is left out.
std::vector<ProcessEntry> take_process_snapshot(const std::filesystem::path& root);

// What a process under a Wine loader runs: the first command-line argument
// that names something other than the loader, as written. `cmdline` is the
// raw content of /proc/PID/cmdline (NUL-separated).
std::optional<std::string> wine_program(std::string_view cmdline);

// True for the executables through which Wine and Proton start a program.
bool is_wine_loader(std::string_view file_name);

} // namespace lorvane::game_detect
