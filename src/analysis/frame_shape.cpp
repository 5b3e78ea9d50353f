#include "analysis/frame_shape.hpp"

#include "analysis/fps_stats.hpp"
#include "analysis/frame_figures.hpp"

#include <algorithm>
#include <cmath>

namespace lorvane::analysis {
namespace {

// Every 2 % up to 90, every 1 % to 99, every 0.1 % to 99.9, then the last few.
std::vector<double> curve_quantiles() {
    std::vector<double> out;
    for (int p = 0; p <= 90; p += 2) {
        out.push_back(p / 100.0);
    }
    for (int p = 91; p <= 99; ++p) {
        out.push_back(p / 100.0);
    }
    for (int p = 991; p <= 999; ++p) {
        out.push_back(p / 1000.0);
    }
    out.insert(out.end(), {0.9995, 0.9999, 1.0});
    return out;
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double round_width(double raw) {
    if (!(raw > 0)) {
        return 1.0;
    }
    const double ten = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * ten >= raw) {
            return step * ten;
        }
    }
    return 10.0 * ten;
}

} // namespace

FrameShape frame_shape(std::span<const float> frame_times) {
    FrameShape out;
    if (frame_times.empty()) {
        return out;
    }
    const auto quantiles = curve_quantiles();
    out.curve_ms = fps_monitor::percentiles(frame_times, quantiles);
    for (const double q : quantiles) {
        out.curve_percent.push_back(q * 100.0);
    }
    // From the shortest frame to P99.9: the rare slowest frames share the last
    // bin rather than stretching every other bin thin.
    const double shortest = out.curve_ms.front();
    const double slow = out.curve_ms[quantiles.size() - 4]; // P99.9
    out.bin_ms = round_width((slow - shortest) / static_cast<double>(distribution_bins));
    out.bin_first_ms = std::floor(shortest / out.bin_ms) * out.bin_ms;
    const auto bins = static_cast<std::size_t>(std::floor((slow - out.bin_first_ms) / out.bin_ms)) + 2;
    std::vector<std::size_t> counts(bins);
    for (const float x : frame_times) {
        const double at = std::floor((x - out.bin_first_ms) / out.bin_ms);
        ++counts[std::min(static_cast<std::size_t>(std::max(at, 0.0)), bins - 1)];
    }
    const auto n = static_cast<double>(frame_times.size());
    for (const std::size_t count : counts) {
        out.bin_share_pct.push_back(static_cast<double>(count) / n * 100.0);
    }
    // The marks: where each stutter frame ends on the chart's time axis.
    const auto marks = stutter_frames(frame_times, max_stutter_marks);
    double elapsed_ms = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < frame_times.size() && next < marks.size(); ++i) {
        elapsed_ms += frame_times[i];
        if (i == marks[next]) {
            out.stutter_t.push_back(elapsed_ms / 1000.0);
            out.stutter_ms.push_back(frame_times[i]);
            ++next;
        }
    }
    return out;
}

Json to_json(const FrameShape& shape) {
    return Json{
        {"curve", {{"percent", shape.curve_percent}, {"ms", shape.curve_ms}}},
        {"distribution", {{"first_ms", shape.bin_first_ms}, {"bin_ms", shape.bin_ms}, {"share", shape.bin_share_pct}}},
        {"stutters", {{"t", shape.stutter_t}, {"ms", shape.stutter_ms}}},
    };
}

} // namespace lorvane::analysis
