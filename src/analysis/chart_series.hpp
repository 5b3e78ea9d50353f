// A capture's frame times reduced for drawing: long captures are cut into
// buckets of consecutive frames, and of each bucket the shortest and the
// longest frame are kept, at their own times and in the order they came, so
// every spike stays visible. Pure; any thread.
#pragma once

#include "common/json.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace lorvane::history {

// Frames beyond which a capture's chart is reduced: up to 2 * chart_buckets
// frames are drawn whole, a longer capture as that many points.
inline constexpr std::size_t chart_buckets = 4000;

struct ChartSeries {
    std::vector<double> t; // seconds since the capture began, at each frame's end
    std::vector<float> ms; // that frame's time
};

// Captures of up to 2 * `buckets` frames come back whole.
ChartSeries reduce_for_chart(std::span<const float> frame_times, std::size_t buckets);

// {"t": [...], "ms": [...]}, each ms in the shortest decimal that reads back
// to the same float (16.7, not 16.700000762939453).
Json to_json(const ChartSeries& series);

} // namespace lorvane::history
