// Which MangoHud logs in Lorvane's own log folder (where games started with
// `lorvane-cli launch` log) are already in the history: a capture of Lorvane's
// read them, or they were picked up. A log finished in such a game with
// MangoHud's own logging key is one nobody took: the pick-up adds it.
// The list is a file `taken.txt` in the folder, one "SIZE NAME" a line; a
// folder without it is not Lorvane's, and nothing is written there. Every
// change holds the file's lock, so processes (the window, lorvane-cli) agree.
// Linux; elsewhere nothing is taken or found.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lorvane::fps_monitor {

inline constexpr std::string_view taken_list_name = "taken.txt";

// Starts the list in `folder` when it has none, with every log there taken
// (they were read before the list existed).
[[nodiscard]] std::expected<void, std::string> start_taken_list(const std::filesystem::path& folder);

// Notes that `log` (a file in a folder with a list) was read whole up to `size` bytes.
// Nothing happens in a folder without a list.
void mark_log_taken(const std::filesystem::path& log, std::uint64_t size);

struct FinishedLog {
    std::filesystem::path path;
    std::uint64_t size = 0;
};

// With the list locked: every log in `folder` whose MangoHud summary was written
// at least `settled` ago and that is not taken at its size is handed to `take`;
// a log `take` answers true for is noted taken. Answers how many were taken.
std::size_t take_finished_logs(const std::filesystem::path& folder, std::chrono::seconds settled,
                               const std::function<bool(const FinishedLog&)>& take);

} // namespace lorvane::fps_monitor
