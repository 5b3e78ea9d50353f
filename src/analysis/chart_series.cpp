/*
 * Thins a list of frame times to points for a chart and turns them into JSON. Time is summed over
 * every frame, including the dropped ones, so the kept points stay at their true positions. The
 * two arrays grow together, one entry each per point.
 */
#include "analysis/chart_series.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace lorvane::history {
namespace {

void keep(ChartSeries& series, double t_ms, float ms) {
    series.t.push_back(t_ms / 1000.0);
    series.ms.push_back(ms);
}

} // namespace

ChartSeries reduce_for_chart(std::span<const float> frame_times, std::size_t buckets) {
    ChartSeries series;
    const std::size_t n = frame_times.size();
    const bool whole = buckets == 0 || n <= 2 * buckets;
    // Rounded up so that the buckets never outnumber the request: 10001 frames in 4000 buckets
    // gives width 3, hence 3334 buckets and at most 6668 points.
    const std::size_t width = whole ? 1 : (n + buckets - 1) / buckets;
    series.t.reserve(whole ? n : 2 * buckets);
    series.ms.reserve(series.t.capacity());
    double end_ms = 0; // time at the end of the frame before the bucket
    for (std::size_t first = 0; first < n; first += width) {
        const auto bucket = frame_times.subspan(first, std::min(width, n - first));
        const auto [lo, hi] = std::ranges::minmax_element(bucket);
        const auto low = static_cast<std::size_t>(lo - bucket.begin());
        const auto high = static_cast<std::size_t>(hi - bucket.begin());
        double t = end_ms;
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            t += bucket[i];
            // After 100 ms, a bucket of 10, 30, 5 keeps 30 at 0.14 s, then 5 at 0.145 s. A bucket
            // of one frame is kept once.
            if (i == std::min(low, high) || (i == std::max(low, high) && low != high)) {
                keep(series, t, bucket[i]);
            }
        }
        end_ms = t;
    }
    return series;
}

Json to_json(const ChartSeries& series) {
    Json ms = Json::array();
    ms.get_ref<Json::array_t&>().reserve(series.ms.size());
    std::array<char, 32> buffer{};
    for (const float value : series.ms) {
        auto* const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
        double shortest = 0;
        std::from_chars(buffer.data(), end, shortest);
        ms.push_back(shortest);
    }
    return Json{{"t", series.t}, {"ms", std::move(ms)}};
}

} // namespace lorvane::history
