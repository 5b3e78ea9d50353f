// The figures beyond the five of every capture: frame-time percentiles, low
// averages, spread, stutter, time at low rates and frame-to-frame variation.
// Each is defined once, in docs/METRICS.md, with how the peers' figures of the
// same name differ. Pure; any thread.
#pragma once

#include "common/json.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// Calls on_stutter(index, ms) for each stutter frame, in order: a frame longer
// than stutter_factor times the mean of the (up to) stutter_window_frames
// frames before it. The one definition, for the figures and the charts' marks.
template <typename OnStutter> void for_each_stutter(std::span<const float> frame_times, OnStutter on_stutter) {
    const std::size_t n = frame_times.size();
    double window = 0; // the sum of the frames just before frame i
    for (std::size_t i = 1; i < n; ++i) {
        window += static_cast<double>(frame_times[i - 1]) -
                  (i > stutter_window_frames ? frame_times[i - 1 - stutter_window_frames] : 0.0);
        const auto held = static_cast<double>(std::min(i, stutter_window_frames));
        const double x = frame_times[i];
        // x > factor * the window's mean, without a division per frame.
        if (x * held > stutter_factor * window) {
            on_stutter(i, x);
        }
    }
}

// The indices of the first `limit` stutter frames.
std::vector<std::size_t> stutter_frames(std::span<const float> frame_times, std::size_t limit);

Json to_json(const FrameFigures& figures);
// Back from to_json's shape; nullopt when a figure is missing or not a number.
std::optional<FrameFigures> frame_figures_from_json(const Json& json);

} // namespace lorvane::analysis
