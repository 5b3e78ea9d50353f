// What the soak program needs around the product: a temporary folder with the
// PresentMon double as bin/PresentMon.exe, the double's readiness, and counts
// of this process's threads, open descriptors and children.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace lorvane::soak {

// A fresh folder under the system's temporary folder, removed at the end.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // `name`/bin/PresentMon.exe: a copy of the double built next to this program.
    std::filesystem::path capture_folder(const std::string& name) const;
    // A replay of `rows` frames of soak.exe for the double, set in its environment.
    void use_replay(int rows, int rows_per_second) const;

private:
    std::filesystem::path m_path;
};

// Waits until the double launched in `folder` runs its capture (its pid file
// written, its signal handlers set). False on time-out.
bool wait_for_capture(const std::filesystem::path& folder, std::chrono::milliseconds timeout);
// Removes a pid file a forcibly ended double left, so no later run signals a
// reused process id. True when there was one.
bool remove_stale_pid_file(const std::filesystem::path& folder);

struct ResourceCounts {
    std::size_t threads = 0;
    std::size_t descriptors = 0;
    std::size_t children = 0;
    bool operator==(const ResourceCounts&) const = default;
};

ResourceCounts count_resources();
std::string describe(const ResourceCounts& counts);

} // namespace lorvane::soak
