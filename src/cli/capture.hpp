// One capture as lorvane-cli runs it, for `capture` and `bench`.
#pragma once

#include "capture/capturer.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {
class CaptureHistory;
}

namespace lorvane::cli {

// A positive, finite number of seconds, or nullopt.
std::optional<double> positive_seconds(std::string_view text);

// Captures `process_name` until `seconds` have passed (counted from the start), the game
// exits or a stop signal comes, and records the result in `history`. Stop signals must be
// caught (catch_stop_signals) before.
std::expected<fps_monitor::FinishedCapture, std::string>
capture_once(CaptureHistory& history, const std::string& process_name, std::optional<double> seconds);

} // namespace lorvane::cli
