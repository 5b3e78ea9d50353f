// Platform seam: finding the running game a MangoHud capture talks to. The
// process is matched by the running-game scan's own names (the executable, the
// Windows program of a Wine/Proton process) and by its comm; then come, in
// this order, the checks a capture needs, each failing with its own text:
// MangoHud loaded, its control socket listening, its log folder present.
// Linux only (mangohud_target_linux.cpp), reading <root>/proc so tests can
// point it at a fixture tree. Runs on the calling thread; keeps nothing.
#pragma once

#include "capture/capture_targets.hpp"
#include "game_detect/process_snapshot.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

struct MangoHudTarget {
    std::uint32_t pid = 0;
    std::string process_name; // as the scan names it
    std::string socket_name;  // abstract, without the leading NUL
    std::filesystem::path log_folder;
};

[[nodiscard]] std::expected<MangoHudTarget, std::string> find_mangohud_target(std::string_view process_name,
                                                                              const std::filesystem::path& root = "/");

// Each process of a snapshot of <root>/proc with what the checks above find
// in it, in snapshot order (one without MangoHud stops at the first check).
std::vector<ProcessFacts> check_mangohud_processes(std::vector<game_detect::ProcessEntry> processes,
                                                   const std::filesystem::path& root = "/");

// Whether the process still runs (it may have ended since it was found).
bool process_alive(std::uint32_t pid, const std::filesystem::path& root = "/");

} // namespace lorvane::fps_monitor
