// Logs finished in a game started with `lorvane-cli launch` by MangoHud's own
// logging key (Shift_L+F2), so that a capture can start and stop without
// leaving the game: while the window or `lorvane-cli watch` runs, every such
// log that no capture of Lorvane's read is added to the history as it is.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace lorvane {

class CaptureHistory;

// A log finished this long ago (its summary written) may be picked up: a capture
// that stopped MangoHud reads its log well within it.
inline constexpr std::chrono::seconds pickup_settle{10};
inline constexpr std::chrono::seconds pickup_interval{5};

struct PickedLog {
    std::filesystem::path log;
    std::int64_t id = 0; // the capture it became
};

// Adds every finished log in `folder` that nobody took; answers how many.
std::size_t pick_up_logs(CaptureHistory& history, const std::filesystem::path& folder, std::chrono::seconds settle,
                         const std::function<void(const PickedLog&)>& picked);

// Picks up logs from Lorvane's own MangoHud folder every `interval` until `stop`.
void run_log_pickup(CaptureHistory& history, const std::stop_token& stop,
                    const std::function<void(const PickedLog&)>& picked,
                    std::chrono::seconds interval = pickup_interval, std::chrono::seconds settle = pickup_settle);

} // namespace lorvane
