#include "fps_monitor/fps_stats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

// A float's bits as an unsigned number in the float's own order: the sign bit
// set for positives, every bit flipped for negatives. (NaN is no frame time.)
std::uint32_t order_key(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x8000'0000U) != 0 ? ~bits : bits | 0x8000'0000U;
}

// Values are counted by their keys' top 16 bits: ranges small enough that the
// one holding a high percentile holds few values besides.
constexpr int range_shift = 16;
using Histogram = std::vector<std::uint32_t>;

std::uint32_t range_of(float value) {
    return order_key(value) >> range_shift;
}

Histogram empty_histogram() {
    return Histogram(std::size_t{1} << (32 - range_shift));
}

// Moves every value from rank `rank` of the ascending order upwards (and a few
// just below it) to the front, in no order, and returns how many values stay
// behind: all of them smaller. `counts` is the values' histogram. One linear
// partition, so the selections after it only see the top share.
std::size_t gather_from_rank(std::span<float> values, std::size_t rank, const Histogram& counts) {
    std::size_t below = 0;
    std::uint32_t range = 0;
    while (below + counts[range] <= rank) {
        below += counts[range++];
    }
    std::ranges::partition(values, [range](float value) { return range_of(value) >= range; });
    return below;
}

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
    if (values.empty()) {
        return 0.0;
    }
    const double h = rank_for(values.size(), p);
    // h less a whole number is exact, so the interpolation sees the same fraction.
    Histogram counts = empty_histogram();
    for (const float value : values) {
        ++counts[range_of(value)];
    }
    const std::size_t below = gather_from_rank(values, static_cast<std::size_t>(h), counts);
    return value_at_rank(values.first(values.size() - below), h - static_cast<double>(below));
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
    // One pass: the in-order sum is a chain of additions, and the counting fits in beside it.
    Histogram counts = empty_histogram();
    for (const float ms : frame_times) {
        total_ms += ms;
        shortest = std::min(shortest, ms);
        longest = std::max(longest, ms);
        ++counts[range_of(ms)];
    }
    // Both percentiles lie in the top 1 %: gather it once, then select within it.
    const double h99 = rank_for(n, 0.99);
    const double h999 = rank_for(n, 0.999);
    const std::size_t below = gather_from_rank(frame_times, static_cast<std::size_t>(h99), counts);
    const auto top = frame_times.first(n - below);
    const auto from = static_cast<double>(below); // h less a whole number is exact
    const double p999 = value_at_rank(top, h999 - from);
    const std::size_t prefix = std::min(top.size(), static_cast<std::size_t>(h999 - from) + 2);
    const double p99 = value_at_rank(top.first(prefix), h99 - from);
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
