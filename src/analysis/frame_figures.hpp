// The figures beyond the five of every capture: frame-time percentiles, low
// averages, spread, stutter, time at low rates and frame-to-frame variation.
// Each is defined once, in docs/METRICS.md, with how the peers' figures of the
// same name differ. Pure; any thread.
#pragma once

#include "common/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lorvane::analysis {

// The frame-time percentiles reported, as quantiles.
inline constexpr std::array<double, 5> reported_quantiles{0.50, 0.90, 0.95, 0.99, 0.999};

// A frame is a stutter when it lasts longer than this many times the mean of
// the frames before it (as many as there are, up to the window's count).
inline constexpr double stutter_factor = 2.5;
inline constexpr std::size_t stutter_window_frames = 30;

// Thresholds of the frame-to-frame variation, in ms.
inline constexpr std::array<double, 4> variation_thresholds_ms{2, 4, 8, 12};

struct FrameFigures {
    // Frame time (ms) at each of `reported_quantiles`, interpolated between ranks.
    std::array<double, reported_quantiles.size()> percentile_ms{};
    // 1000 / the mean frame time of the frames at or above P99 and P99.9.
    double low_1_avg_fps = 0;
    double low_01_avg_fps = 0;
    double frame_time_sd_ms = 0; // population standard deviation
    std::uint64_t stutter_frames = 0;
    double stutter_count_pct = 0; // of the frames
    double stutter_time_pct = 0;  // of the capture's time
    double below_30_time_pct = 0; // time in frames longer than 1000/30 ms
    double below_60_time_pct = 0;
    // Share of consecutive pairs whose frame times differ by more than each threshold.
    std::array<double, variation_thresholds_ms.size()> variation_over_pct{};
    bool operator==(const FrameFigures&) const = default;
};

// Frame times in ms, each positive and finite. Empty: all zero.
FrameFigures compute_frame_figures(std::span<const float> frame_times);

Json to_json(const FrameFigures& figures);
// Back from to_json's shape; nullopt when a figure is missing or not a number.
std::optional<FrameFigures> frame_figures_from_json(const Json& json);

} // namespace lorvane::analysis
