// The figures a stopped capture answers with, reduced from its frame times.
// Pure functions; run by whichever thread stops the capture.
#pragma once

#include "common/json.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lorvane::fps_monitor {

struct FpsStats {
    std::string process_name;
    double avg_fps = 0;
    double fps_1_low = 0;  // 1000 / 99th-percentile frame time
    double fps_01_low = 0; // 1000 / 99.9th-percentile frame time
    double max_fps = 0;
    double min_fps = 0;
    std::uint64_t total_frames = 0;
    double duration_secs = 0;
    bool operator==(const FpsStats&) const = default;
};

// The p-quantile (0 <= p <= 1) of the values by linear interpolation between
// ranks of the ascending order, h = (n - 1) * p; 0 when empty.
double percentile(std::span<const float> values, double p);

// The same for several quantiles (at most 127) in two passes over the values.
std::vector<double> percentiles(std::span<const float> values, std::span<const double> quantiles);

// Frame times in ms (each positive and finite).
FpsStats compute_fps_stats(std::string process_name, std::span<const float> frame_times, double duration_secs);

Json to_json(const FpsStats& stats);

} // namespace lorvane::fps_monitor
