// What can be captured now: every running process a capture could be started
// for (the games of the scan, and on Linux every process with MangoHud
// loaded), each ready or with what it misses. The decision over what was found
// about a process is portable and pure; each platform gathers the facts in
// capture_targets_<platform>.cpp. No state; any thread.
#pragma once

#include "common/json.hpp"
#include "game_detect/scan.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lorvane::fps_monitor {

// How far a process got through what a MangoHud capture needs, in their order.
enum class MangoHudStage { no_mangohud, no_control, no_folder, ready };

struct MangoHudFacts {
    MangoHudStage stage = MangoHudStage::no_mangohud;
    std::optional<std::string> log_folder; // as configured; absent when none is
    bool unreadable_config = false;        // the game's MangoHud config file is one we refuse to read
    bool operator==(const MangoHudFacts&) const = default;
};

struct PresentMonFacts {
    bool found = false; // beside the program, and a program we may run
    bool operator==(const PresentMonFacts&) const = default;
};

using CaptureFacts = std::variant<MangoHudFacts, PresentMonFacts>;

struct Readiness {
    bool ready = false;
    std::optional<std::string> missing; // English, one short clause; absent when ready
    bool operator==(const Readiness&) const = default;
};

Readiness readiness(const CaptureFacts& facts);

// One process with what was found about it.
struct ProcessFacts {
    std::uint32_t pid = 0;
    std::string process_name;
    CaptureFacts facts;
};

struct CaptureTarget {
    std::string process_name;
    std::uint32_t pid = 0;
    std::optional<std::string> game_name;
    Readiness readiness;
    bool operator==(const CaptureTarget&) const = default;
};

// {"process_name","pid","game_name","ready","missing"}, null for absent fields.
Json to_json(const CaptureTarget& target);

// The games in scan order, each with the facts `checked` has for its pid (else
// `unchecked`), then every other process of `checked` that has MangoHud loaded.
std::vector<CaptureTarget> capture_targets(const std::vector<game_detect::GameInfo>& games,
                                           const std::vector<ProcessFacts>& checked, const CaptureFacts& unchecked);

// The targets of this machine, read afresh: a snapshot of its processes, the
// scan and, per platform, MangoHud in each process (Linux) or PresentMon
// beside the program (Windows).
std::vector<CaptureTarget> list_capture_targets();

} // namespace lorvane::fps_monitor
