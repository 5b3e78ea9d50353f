#include "fps_monitor/fps_stats.hpp"

#include <algorithm>
#include <cmath>

namespace lorvane::fps_monitor {
namespace {

// The value at fractional rank h of the ascending order, interpolated between
// the ranks either side. Selection, not a sort: afterwards the first floor(h)+2
// elements are the smallest ones, so a lower rank can be asked of that prefix.
double value_at_rank(std::span<float> values, double h) {
    const auto lo = std::min(static_cast<std::size_t>(std::floor(h)), values.size() - 1);
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(lo);
    std::nth_element(values.begin(), at, values.end());
    const double low = *at;
    if (lo + 1 >= values.size()) {
        return low;
    }
    const auto next = std::min_element(at + 1, values.end());
    std::iter_swap(at + 1, next);
    const double high = *(at + 1);
    return low + (h - static_cast<double>(lo)) * (high - low);
}

double rank_for(std::size_t n, double p) {
    return static_cast<double>(n - 1) * p;
}

} // namespace

double percentile(std::span<float> values, double p) {
    return values.empty() ? 0.0 : value_at_rank(values, rank_for(values.size(), p));
}

FpsStats compute_fps_stats(std::string process_name, std::span<float> frame_times, double duration_secs) {
    FpsStats stats{.process_name = std::move(process_name), .duration_secs = duration_secs};
    const std::size_t n = frame_times.size();
    if (n == 0) {
        return stats;
    }
    double total_ms = 0;
    float shortest = frame_times.front();
    float longest = frame_times.front();
    for (const float ms : frame_times) {
        total_ms += ms;
        shortest = std::min(shortest, ms);
        longest = std::max(longest, ms);
    }
    const double p999 = value_at_rank(frame_times, rank_for(n, 0.999));
    const std::size_t prefix = std::min(n, static_cast<std::size_t>(rank_for(n, 0.999)) + 2);
    const double p99 = value_at_rank(frame_times.first(prefix), rank_for(n, 0.99));
    stats.avg_fps = static_cast<double>(n) / (total_ms / 1000.0);
    stats.fps_1_low = 1000.0 / p99;
    stats.fps_01_low = 1000.0 / p999;
    stats.max_fps = 1000.0 / shortest;
    stats.min_fps = 1000.0 / longest;
    stats.total_frames = n;
    return stats;
}

Json to_json(const FpsStats& stats) {
    return Json{
        {"process_name", stats.process_name}, {"avg_fps", stats.avg_fps},
        {"fps_1_low", stats.fps_1_low},       {"fps_01_low", stats.fps_01_low},
        {"max_fps", stats.max_fps},           {"min_fps", stats.min_fps},
        {"total_frames", stats.total_frames}, {"duration_secs", stats.duration_secs},
    };
}

} // namespace lorvane::fps_monitor
