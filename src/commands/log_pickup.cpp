/*
 * Turns finished MangoHud logs into entries of the capture history. run_log_pickup loops on its
 * caller's thread: it runs one pass of pick_up_logs over the data folder, then sleeps until the
 * interval ends or a stop is requested. Within a pass, the callback's result tells the scan
 * whether a log was taken, so a failed import can come round again.
 */
#include "commands/log_pickup.hpp"

#include "capture/mangohud/taken_logs.hpp"
#include "commands/capture_history.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"

#include <condition_variable>
#include <mutex>

namespace lorvane {

std::size_t pick_up_logs(CaptureHistory& history, const std::filesystem::path& folder, std::chrono::seconds settle,
                         const std::function<void(const PickedLog&)>& picked) {
    return fps_monitor::take_finished_logs(folder, settle, [&](const fps_monitor::FinishedLog& found) {
        const auto id = history.import_file(found.path, std::nullopt, std::nullopt);
        if (!id) {
            // A log that cannot be read (the game ended while writing it, nothing in it) stays
            // untaken and is tried again; it is said once a pass, in the log.
            log::get(log::history).warn("a MangoHud log was not added to the history: {}", id.error());
            return false;
        }
        log::get(log::history).info("MangoHud log {} added to the history as capture {}", found.path.string(), *id);
        // Reached after a successful import, so the id handed on already names a capture; an empty
        // function is allowed.
        if (picked) {
            picked({found.path, *id});
        }
        return true;
    });
}

void run_log_pickup(CaptureHistory& history, const std::stop_token& stop,
                    const std::function<void(const PickedLog&)>& picked, std::chrono::seconds interval,
                    std::chrono::seconds settle) {
    const auto data = data_dir();
    if (!data) {
        log::get(log::history).warn("MangoHud logs are not picked up: {}", data.error());
        return;
    }
    const auto folder = *data / "mangohud";
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        pick_up_logs(history, folder, settle, picked);
        // The predicate is constantly false, so a spurious wake-up does not shorten the pause; a
        // timeout or a stop request ends it.
        std::unique_lock lock(mutex);
        (void)wake.wait_for(lock, stop, interval, [] { return false; });
    }
}

} // namespace lorvane
