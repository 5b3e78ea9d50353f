/*
 * Judges a set's passes and folds the kept ones into a single capture. set_figures runs first, and
 * its result goes into pooled_capture together with the same set and passes. The pooled numbers
 * come from that result, while frames, warnings and sensors are joined here. Passes and exclusion
 * flags are matched by index, so both must stand in pass order.
 */
#include "history/pass_sets.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace lorvane::history {
namespace {

// Each sensor's readings over the kept passes as if they had run as one: the
// points moved by the time of the passes before, the average weighted by each
// pass's time, the highest peak.
std::vector<fps_monitor::SensorSeries> pooled_sensors(std::span<const Capture> passes, const std::vector<bool>& kept) {
    std::vector<fps_monitor::SensorSeries> out;
    double offset = 0;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        if (!kept[i]) {
            continue;
        }
        for (const auto& series : passes[i].sensors) {
            // Series are matched by key; the first kept pass that has a key fixes its place and
            // its unit.
            auto joined = std::ranges::find_if(out, [&series](const auto& s) { return s.key == series.key; });
            if (joined == out.end()) {
                out.push_back({.key = series.key, .unit = series.unit});
                joined = std::prev(out.end());
            }
            if (joined->unit != series.unit) {
                continue; // cannot be summed with the others: the pass's readings are left out
            }
            for (const auto& point : series.points) {
                joined->points.push_back({static_cast<float>(point.secs + offset), point.value});
            }
            // An average of 60 over 10 s joined with 90 over 20 s gives (600 + 1800) / 30 = 80.
            // The sum needs the old time, so joined->secs is updated last.
            const double secs = joined->secs + series.secs;
            joined->average = secs > 0 ? (joined->average * joined->secs + series.average * series.secs) / secs : 0;
            joined->peak = std::max(joined->peak, series.peak);
            joined->secs = secs;
        }
        // Moves on even when the pass lacks some sensor, so all series share one clock. An
        // excluded pass adds no gap.
        offset += passes[i].summary.stats.duration_secs;
    }
    return out;
}

} // namespace

analysis::PassSetFigures set_figures(const PassSetRecord& set, std::span<const Capture> passes) {
    std::vector<analysis::Pass> judged;
    judged.reserve(passes.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const auto& c = passes[i];
        judged.push_back({.stats = c.summary.stats,
                          .figures = c.figures ? *c.figures : analysis::compute_frame_figures(c.frame_times),
                          .frame_times = c.frame_times,
                          .excluded = i < set.excluded.size() && set.excluded[i]});
    }
    return analysis::summarize_passes(judged, set.outlier_pct);
}

Capture pooled_capture(const PassSetRecord& set, std::span<const Capture> passes,
                       const analysis::PassSetFigures& figures) {
    std::vector<bool> kept(passes.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
        // A pass without a flag counts as kept, the same rule as in set_figures.
        kept[i] = i >= set.excluded.size() || !set.excluded[i];
    }
    Capture out;
    out.summary.game_name = set.game_name;
    out.summary.label = set.name;
    out.summary.stats = figures.pooled;
    if (!set.process_name.empty()) {
        out.summary.stats.process_name = set.process_name;
    }
    out.figures = figures.pooled_figures;
    const auto first = std::ranges::find(kept, true);
    // With every pass excluded, the start, source and hardware keep their defaults and no frames
    // are added.
    if (first != kept.end()) {
        const auto& head = passes[static_cast<std::size_t>(first - kept.begin())].summary;
        out.summary.started_at_ms = head.started_at_ms;
        out.summary.source = head.source;
        out.summary.hardware = head.hardware;
    }
    for (std::size_t i = 0; i < passes.size(); ++i) {
        if (!kept[i]) {
            continue;
        }
        out.frame_times.insert(out.frame_times.end(), passes[i].frame_times.begin(), passes[i].frame_times.end());
        for (const auto& warning : passes[i].summary.warnings) {
            // The number is the place in the whole set: with pass 2 excluded, the third still
            // reads "Pass 3".
            out.summary.warnings.push_back(fmt::format("Pass {}: {}", i + 1, warning));
        }
    }
    out.sensors = pooled_sensors(passes, kept);
    return out;
}

} // namespace lorvane::history
