// Several passes of the same scene judged together: each figure's mean, spread
// and coefficient of variation across the passes, the passes that stray from
// the others, and the figures of all kept passes' frames pooled. Pure; any thread.
#pragma once

#include "analysis/fps_stats.hpp"
#include "analysis/frame_figures.hpp"
#include "common/json.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace lorvane::analysis {

// A pass strays when its average FPS or its 1% low is further than this share
// (in %) from the median of all passes'.
inline constexpr double default_outlier_pct = 3.0;

struct Pass {
    fps_monitor::FpsStats stats;
    FrameFigures figures;
    std::span<const float> frame_times; // for the pooled figures
    bool excluded = false;              // left out by the user
};

// One figure across the kept passes: mean, sample standard deviation (0 for one
// pass) and that as a share of the mean.
struct AcrossPasses {
    std::string_view key;         // as in the capture's JSON: "avg_fps", "p99_ms", ...
    std::vector<double> per_pass; // every pass's, kept or not
    double mean = 0;
    double sd = 0;
    double cv_pct = 0;
};

struct PassSetFigures {
    std::vector<bool> outlier; // per pass, by the median rule over all passes
    std::size_t kept = 0;
    std::vector<AcrossPasses> across;
    fps_monitor::FpsStats pooled; // every kept pass's frames as one capture
    FrameFigures pooled_figures;
};

// `outlier_pct`: the share beyond which a pass strays (see default_outlier_pct).
PassSetFigures summarize_passes(std::span<const Pass> passes, double outlier_pct = default_outlier_pct);

// {"outlier": [...], "kept", "across": [{"key", "per_pass", "mean", "sd", "cv_pct"}], "pooled": {the five and
// "figures"}}
Json to_json(const PassSetFigures& set);

} // namespace lorvane::analysis
