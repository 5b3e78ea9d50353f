// What the charts draw besides the series over time: the percentile curve
// (frame time against the share of frames at or below it), the distribution
// of frame times, and the stutter frames to mark. Computed from the frames
// when a capture is read, small whatever the capture's length. Pure; any thread.
#pragma once

#include "common/json.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace lorvane::analysis {

// Stutter marks sent at most: a capture with more draws the first ones.
inline constexpr std::size_t max_stutter_marks = 2000;
// Bins of the distribution, about: the width is rounded to 1, 2 or 5 times a power of ten.
inline constexpr std::size_t distribution_bins = 50;

struct FrameShape {
    std::vector<double> curve_percent; // 0 ... 100, denser towards the slow end
    std::vector<double> curve_ms;      // the frame time at each
    double bin_first_ms = 0;           // where the first bin starts
    double bin_ms = 0;                 // each bin's width; the last bin holds everything longer
    std::vector<double> bin_share_pct; // share of the frames in each bin
    std::vector<double> stutter_t;     // seconds from the start to each stutter frame's end
    std::vector<float> stutter_ms;
    bool operator==(const FrameShape&) const = default;
};

FrameShape frame_shape(std::span<const float> frame_times);

// {"curve": {"percent", "ms"}, "distribution": {"first_ms", "bin_ms", "share"},
//  "stutters": {"t", "ms"}}
Json to_json(const FrameShape& shape);

} // namespace lorvane::analysis
