#include "analysis/frame_figures.hpp"

#include "analysis/fps_stats.hpp"

#include <cmath>
#include <cstddef>
#include <string>

namespace lorvane::analysis {
namespace {

constexpr std::array<const char*, reported_quantiles.size()> quantile_names{"p50", "p90", "p95", "p99", "p99_9"};
constexpr std::array<const char*, variation_thresholds_ms.size()> variation_names{
    "variation_over_2ms_pct", "variation_over_4ms_pct", "variation_over_8ms_pct", "variation_over_12ms_pct"};

double share_pct(double part, double whole) {
    return whole > 0 ? part / whole * 100.0 : 0.0;
}

} // namespace

FrameFigures compute_frame_figures(std::span<const float> frame_times) {
    FrameFigures out;
    const std::size_t n = frame_times.size();
    if (n == 0) {
        return out;
    }
    const auto found = fps_monitor::percentiles(frame_times, reported_quantiles);
    std::ranges::copy(found, out.percentile_ms.begin());
    const double p99 = out.percentile_ms[3];
    const double p999 = out.percentile_ms[4];

    double total = 0;
    for (const float x : frame_times) {
        total += x;
    }
    const double mean = total / static_cast<double>(n);

    // One pass for the rest. The stutter window holds the frames that ended
    // less than stutter_window_ms before the current one began (at least the
    // one just before it): [from, i) with their sum in `window`.
    double squares = 0;
    double top_1 = 0;
    double top_01 = 0;
    std::size_t top_1_count = 0;
    std::size_t top_01_count = 0;
    double slow_30 = 0;
    double slow_60 = 0;
    double stutter_ms = 0;
    std::size_t stutters = 0;
    std::array<std::size_t, variation_thresholds_ms.size()> over{};
    double window = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = frame_times[i];
        squares += (x - mean) * (x - mean);
        if (x >= p99) {
            top_1 += x;
            ++top_1_count;
        }
        if (x >= p999) {
            top_01 += x;
            ++top_01_count;
        }
        if (x > 1000.0 / 30) {
            slow_30 += x;
        }
        if (x > 1000.0 / 60) {
            slow_60 += x;
        }
        if (i == 0) {
            continue;
        }
        const double before = frame_times[i - 1];
        const double step = std::abs(x - before);
        for (std::size_t k = 0; k < over.size(); ++k) {
            over[k] += step > variation_thresholds_ms[k] ? 1U : 0U;
        }
        window += before;
        while (from + 1 < i && window - frame_times[from] >= stutter_window_ms) {
            window -= frame_times[from++];
        }
        if (x > stutter_factor * window / static_cast<double>(i - from)) {
            ++stutters;
            stutter_ms += x;
        }
    }
    out.low_1_avg_fps = top_1_count > 0 ? 1000.0 / (top_1 / static_cast<double>(top_1_count)) : 0;
    out.low_01_avg_fps = top_01_count > 0 ? 1000.0 / (top_01 / static_cast<double>(top_01_count)) : 0;
    out.frame_time_sd_ms = std::sqrt(squares / static_cast<double>(n));
    out.stutter_frames = stutters;
    out.stutter_count_pct = share_pct(static_cast<double>(stutters), static_cast<double>(n));
    out.stutter_time_pct = share_pct(stutter_ms, total);
    out.below_30_time_pct = share_pct(slow_30, total);
    out.below_60_time_pct = share_pct(slow_60, total);
    for (std::size_t k = 0; k < over.size(); ++k) {
        out.variation_over_pct[k] = share_pct(static_cast<double>(over[k]), static_cast<double>(n - 1));
    }
    return out;
}

Json to_json(const FrameFigures& figures) {
    Json out = Json::object();
    for (std::size_t k = 0; k < quantile_names.size(); ++k) {
        const double ms = figures.percentile_ms[k];
        out[std::string(quantile_names[k]) + "_ms"] = ms;
        out[std::string(quantile_names[k]) + "_fps"] = ms > 0 ? 1000.0 / ms : 0.0;
    }
    out["low_1_avg_fps"] = figures.low_1_avg_fps;
    out["low_01_avg_fps"] = figures.low_01_avg_fps;
    out["frame_time_sd_ms"] = figures.frame_time_sd_ms;
    out["stutter_frames"] = figures.stutter_frames;
    out["stutter_count_pct"] = figures.stutter_count_pct;
    out["stutter_time_pct"] = figures.stutter_time_pct;
    out["below_30_fps_time_pct"] = figures.below_30_time_pct;
    out["below_60_fps_time_pct"] = figures.below_60_time_pct;
    for (std::size_t k = 0; k < variation_names.size(); ++k) {
        out[variation_names[k]] = figures.variation_over_pct[k];
    }
    return out;
}

std::optional<FrameFigures> frame_figures_from_json(const Json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    bool complete = true;
    const auto number = [&](const std::string& key) {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_number()) {
            complete = false;
            return 0.0;
        }
        return found->get<double>();
    };
    FrameFigures out;
    for (std::size_t k = 0; k < quantile_names.size(); ++k) {
        out.percentile_ms[k] = number(std::string(quantile_names[k]) + "_ms");
    }
    out.low_1_avg_fps = number("low_1_avg_fps");
    out.low_01_avg_fps = number("low_01_avg_fps");
    out.frame_time_sd_ms = number("frame_time_sd_ms");
    const double stutters = number("stutter_frames");
    out.stutter_frames = stutters >= 0 ? static_cast<std::uint64_t>(stutters) : 0;
    out.stutter_count_pct = number("stutter_count_pct");
    out.stutter_time_pct = number("stutter_time_pct");
    out.below_30_time_pct = number("below_30_fps_time_pct");
    out.below_60_time_pct = number("below_60_fps_time_pct");
    for (std::size_t k = 0; k < variation_names.size(); ++k) {
        out.variation_over_pct[k] = number(variation_names[k]);
    }
    return complete ? std::optional(out) : std::nullopt;
}

} // namespace lorvane::analysis
