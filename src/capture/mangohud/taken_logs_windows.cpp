#include "capture/mangohud/taken_logs.hpp"

namespace lorvane::fps_monitor {

// Windows captures with PresentMon: no MangoHud log folder of Lorvane's.
std::expected<void, std::string> start_taken_list(const std::filesystem::path&) {
    return {};
}

void mark_log_taken(const std::filesystem::path&, std::uint64_t) {}

std::size_t take_finished_logs(const std::filesystem::path&, std::chrono::seconds,
                               const std::function<bool(const FinishedLog&)>&) {
    return 0;
}

} // namespace lorvane::fps_monitor
