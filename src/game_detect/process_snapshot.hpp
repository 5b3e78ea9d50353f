// The process snapshot the scan works on: id, executable file name and, where
// the system lets us read it, the executable's path. Names and paths are the
// raw bytes the system gave; the scan repairs them to UTF-8. Each platform
// supplies take_process_snapshot in process_snapshot_<platform>.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::game_detect {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string name;
    std::optional<std::string> path;
    bool operator==(const ProcessEntry&) const = default;
};

// Every process of this machine, read afresh. Never fails: a process that
// cannot be read is reported with what could be read, or skipped when gone.
std::vector<ProcessEntry> take_process_snapshot();

} // namespace lorvane::game_detect
