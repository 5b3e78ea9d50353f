/*
 * Compares several passes of one scene and pools their frames. summarize_passes flags the outliers
 * from all passes, excluded ones included, then computes mean and spread over the kept passes for
 * each figure in one table, and finally joins the kept passes' frames and runs them through the
 * same functions a single capture uses. Per-pass results stay in the order of the input, so an
 * index means the same pass throughout.
 */
#include "analysis/pass_set.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace lorvane::analysis {
namespace {

using Figure = std::function<double(const Pass&)>;

// The figures compared across passes, by their keys in a capture's JSON.
const std::vector<std::pair<std::string_view, Figure>>& compared() {
    // Built once and returned by reference. The keys view string literals, so the copies held in
    // AcrossPasses stay valid, and the table's order is the order of "across" in the JSON.
    static const std::vector<std::pair<std::string_view, Figure>> figures = {
        {"avg_fps", [](const Pass& p) { return p.stats.avg_fps; }},
        {"fps_1_low", [](const Pass& p) { return p.stats.fps_1_low; }},
        {"fps_01_low", [](const Pass& p) { return p.stats.fps_01_low; }},
        {"low_1_avg_fps", [](const Pass& p) { return p.figures.low_1_avg_fps; }},
        {"low_01_avg_fps", [](const Pass& p) { return p.figures.low_01_avg_fps; }},
        {"p50_ms", [](const Pass& p) { return p.figures.percentile_ms[0]; }},
        {"p99_ms", [](const Pass& p) { return p.figures.percentile_ms[3]; }},
        {"frame_time_sd_ms", [](const Pass& p) { return p.figures.frame_time_sd_ms; }},
        {"stutter_time_pct", [](const Pass& p) { return p.figures.stutter_time_pct; }},
        {"below_60_fps_time_pct", [](const Pass& p) { return p.figures.below_60_time_pct; }},
    };
    return figures;
}

// Takes a copy because it sorts. An even count averages the middle two: 58, 60, 62, 90 gives 61,
// hardly moved by the 90.
double median_of(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The limit itself doesn't stray. With a median of 62 and 3%, 60 is 3.2% off and strays, while 61
// is 1.6% off and doesn't. A median of 0 flags nothing, as no relative distance exists.
bool strays(double value, double median, double outlier_pct) {
    return median > 0 && std::abs(value - median) / median * 100 > outlier_pct;
}

// Per pass: whether its average FPS or its 1% low is further than `outlier_pct` from
// the median of all passes'.
std::vector<bool> strays_of(std::span<const Pass> passes, double outlier_pct) {
    std::vector<double> averages;
    std::vector<double> lows;
    for (const auto& pass : passes) {
        averages.push_back(pass.stats.avg_fps);
        lows.push_back(pass.stats.fps_1_low);
    }
    // Excluded passes still shape the medians, so leaving one out doesn't change which others are
    // flagged.
    const double average_median = median_of(averages);
    const double low_median = median_of(lows);
    std::vector<bool> out;
    for (const auto& pass : passes) {
        out.push_back(strays(pass.stats.avg_fps, average_median, outlier_pct) ||
                      strays(pass.stats.fps_1_low, low_median, outlier_pct));
    }
    return out;
}

// `kept` must equal the number of passes not excluded, since it is the divisor for sums that skip
// the excluded ones.
AcrossPasses across_kept(std::string_view key, const Figure& figure, std::span<const Pass> passes, std::size_t kept) {
    AcrossPasses across{.key = key};
    double sum = 0;
    for (const auto& pass : passes) {
        across.per_pass.push_back(figure(pass));
        sum += pass.excluded ? 0 : across.per_pass.back();
    }
    // With every pass excluded the per-pass values are still reported, and mean, sd and cv_pct
    // stay 0.
    if (kept == 0) {
        return across;
    }
    across.mean = sum / static_cast<double>(kept);
    double squares = 0;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const double off = across.per_pass[i] - across.mean;
        squares += passes[i].excluded ? 0 : off * off;
    }
    // Divides by kept - 1 as the passes are a sample: 60, 62 and 64 have squares of 8, so sd is 2
    // and cv_pct about 3.2.
    across.sd = kept > 1 ? std::sqrt(squares / static_cast<double>(kept - 1)) : 0;
    across.cv_pct = across.mean != 0 ? across.sd / std::abs(across.mean) * 100 : 0;
    return across;
}

} // namespace

PassSetFigures summarize_passes(std::span<const Pass> passes, double outlier_pct) {
    PassSetFigures out;
    out.outlier = strays_of(passes, outlier_pct);
    out.kept = static_cast<std::size_t>(std::ranges::count(passes, false, &Pass::excluded));
    for (const auto& [key, figure] : compared()) {
        out.across.push_back(across_kept(key, figure, passes, out.kept));
    }
    // The kept passes' frames one after another: figures of all their frames, as if the
    // scene had been run once for their whole time.
    std::vector<float> pooled;
    // Only kept passes add to the duration, to match the frames pooled with it.
    double duration = 0;
    for (const auto& pass : passes) {
        if (!pass.excluded) {
            pooled.insert(pooled.end(), pass.frame_times.begin(), pass.frame_times.end());
            duration += pass.stats.duration_secs;
        }
    }
    const std::string process = passes.empty() ? std::string() : passes.front().stats.process_name;
    // Computed afresh from the frames, because percentiles of separate passes can't be averaged
    // into the percentile of the whole; a longer pass therefore weighs more here, whereas each
    // kept pass counts equally in `across`.
    out.pooled = fps_monitor::compute_fps_stats(process, pooled, duration);
    out.pooled_figures = compute_frame_figures(pooled);
    return out;
}

Json to_json(const PassSetFigures& set) {
    Json across = Json::array();
    for (const auto& figure : set.across) {
        across.push_back(Json{{"key", figure.key},
                              {"per_pass", figure.per_pass},
                              {"mean", figure.mean},
                              {"sd", figure.sd},
                              {"cv_pct", figure.cv_pct}});
    }
    // The pooled stats keep their own keys at the top level, with the further figures nested under
    // "figures".
    Json pooled = fps_monitor::to_json(set.pooled);
    pooled["figures"] = to_json(set.pooled_figures);
    return Json{{"outlier", set.outlier}, {"kept", set.kept}, {"across", std::move(across)}, {"pooled", pooled}};
}

} // namespace lorvane::analysis
