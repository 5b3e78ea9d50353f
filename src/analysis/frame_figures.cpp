/*
 * Reduces a capture's frame times to the figures beyond the basic five, and converts those figures
 * to JSON and back. compute_frame_figures takes the percentiles first, because P99 and P99.9 are
 * the cut-offs for the low averages in sum_up, then runs separate passes for steps and stutters
 * and turns the raw sums into rates and shares. Both JSON directions build their keys from the
 * same name tables, whose order must match the threshold and quantile arrays in the header.
 * Nothing is kept between calls.
 */
#include "analysis/frame_figures.hpp"

#include "analysis/fps_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace lorvane::analysis {
namespace {

// Matched by position to reported_quantiles. The array takes its size from there, so a quantile
// added without a name still compiles and leaves a null pointer here.
constexpr std::array<const char*, reported_quantiles.size()> quantile_names{"p50", "p90", "p95", "p99", "p99_9"};
constexpr std::array<const char*, variation_thresholds_ms.size()> variation_names{
    "variation_over_2ms_pct", "variation_over_4ms_pct", "variation_over_8ms_pct", "variation_over_12ms_pct"};

// A whole of zero gives 0 rather than a NaN that would spread into the JSON; compute_frame_figures
// relies on this for a single frame, which has no pairs.
double share_pct(double part, double whole) {
    return whole > 0 ? part / whole * 100.0 : 0.0;
}

// x86-64 machines of the last decade add, compare and blend four doubles at
// a time (AVX2); the baseline build would branch on every slow frame. Where
// the loader picks a function's variant at start-up (ELF), both are built.
// Not under the sanitizers: the variant is chosen by a resolver that runs
// before ThreadSanitizer is set up, and the program crashes as it loads.
#ifdef __has_feature
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define LORVANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// GCC announces these sanitizers by predefined macros, Clang through __has_feature, hence the two
// tests.
#define LORVANE_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(LORVANE_SANITIZED)
#define LORVANE_VECTOR_VARIANTS __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define LORVANE_VECTOR_VARIANTS
#endif

// Raw sums in ms and frame counts, left undivided so that the caller picks the denominator for
// each figure.
struct Sums {
    double total = 0;
    double squares = 0;
    double top_1 = 0;
    double top_01 = 0;
    std::size_t top_1_count = 0;
    std::size_t top_01_count = 0;
    double slow_30 = 0;
    double slow_60 = 0;
};

// Separate passes, each simple enough to run at the memory's pace. The sums
// may be added in any order (the simd reductions), which changes only the
// last bits of a double. This one: the total, the spread and the slow frames.
LORVANE_VECTOR_VARIANTS Sums sum_up(std::span<const float> frame_times, double p99, double p999) {
    // Needs at least one frame, as the mean divides by n; compute_frame_figures returns early on
    // an empty span.
    const std::size_t n = frame_times.size();
    const float* const f = frame_times.data();
    double total = 0;
#pragma omp simd reduction(+ : total)
    for (std::size_t i = 0; i < n; ++i) {
        total += f[i];
    }
    // The deviations below are taken from the finished mean, so the two loops can't be merged.
    const double mean = total / static_cast<double>(n);
    double squares = 0;
    double top_1 = 0;
    double top_01 = 0;
    std::size_t top_1_count = 0;
    std::size_t top_01_count = 0;
    double slow_30 = 0;
    double slow_60 = 0;
#pragma omp simd reduction(+ : squares, top_1, top_01, top_1_count, top_01_count, slow_30, slow_60)
    for (std::size_t i = 0; i < n; ++i) {
        const double x = f[i];
        squares += (x - mean) * (x - mean);
        // Frames equal to the cut-off count too, so ties can bring in far more than 1% of the
        // frames: with 100 frames of 10 ms, P99 is 10 and all 100 are summed. Adding 0.0 instead
        // of skipping keeps the loop free of branches.
        top_1 += x >= p99 ? x : 0.0;
        top_1_count += x >= p99 ? 1U : 0U;
        top_01 += x >= p999 ? x : 0.0;
        top_01_count += x >= p999 ? 1U : 0U;
        // Adds up time, not frames, and the bands overlap: a 40 ms frame goes into both sums, a 20
        // ms frame only into slow_60, since the limits are about 33.3 and 16.7 ms.
        slow_30 += x > 1000.0 / 30 ? x : 0.0;
        slow_60 += x > 1000.0 / 60 ? x : 0.0;
    }
    return {total, squares, top_1, top_01, top_1_count, top_01_count, slow_30, slow_60};
}

// How many consecutive pairs differ by more than each threshold.
LORVANE_VECTOR_VARIANTS std::array<std::size_t, variation_thresholds_ms.size()>
count_steps(std::span<const float> frame_times) {
    const std::size_t n = frame_times.size();
    const float* const f = frame_times.data();
    std::array<std::size_t, variation_thresholds_ms.size()> over{};
    // One pass per threshold keeps the inner loop to a single counter. The counts are cumulative:
    // a step of 9 ms is counted over 2, 4 and 8 but not over 12.
    for (std::size_t k = 0; k < over.size(); ++k) {
        const double threshold = variation_thresholds_ms[k];
        std::size_t count = 0;
#pragma omp simd reduction(+ : count)
        // Starts at the second frame, so zero or one frame leaves every count at 0.
        for (std::size_t i = 1; i < n; ++i) {
            count += std::abs(static_cast<double>(f[i]) - f[i - 1]) > threshold ? 1U : 0U;
        }
        over[k] = count;
    }
    return over;
}

struct Stutters {
    std::size_t frames = 0;
    double ms = 0;
};

// Kept out of the vectorised passes because each frame is judged against a running window of the
// frames before it.
Stutters find_stutters(std::span<const float> frame_times) {
    Stutters out;
    for_each_stutter(frame_times, [&out](std::size_t, double ms) {
        ++out.frames;
        out.ms += ms;
    });
    return out;
}

} // namespace

// The scan has no early exit, so it runs to the end even once the limit is reached; the indices
// come out ascending, which frame_shape relies on when it walks the marks.
std::vector<std::size_t> stutter_frames(std::span<const float> frame_times, std::size_t limit) {
    std::vector<std::size_t> out;
    for_each_stutter(frame_times, [&](std::size_t i, double) {
        if (out.size() < limit) {
            out.push_back(i);
        }
    });
    return out;
}

FrameFigures compute_frame_figures(std::span<const float> frame_times) {
    FrameFigures out;
    const std::size_t n = frame_times.size();
    if (n == 0) {
        return out;
    }
    const auto found = fps_monitor::percentiles(frame_times, reported_quantiles);
    std::ranges::copy(found, out.percentile_ms.begin());
    // Indices 3 and 4 are P99 and P99.9 in reported_quantiles; reordering that array would
    // silently change both low averages.
    const Sums sums = sum_up(frame_times, out.percentile_ms[3], out.percentile_ms[4]);
    const auto over = count_steps(frame_times);
    const Stutters stutters = find_stutters(frame_times);
    // Averages the times and then inverts: frames of 40 and 60 ms average 50 ms, which is 20 FPS,
    // not the 20.8 that averaging 25 and 16.7 FPS would give.
    const auto mean_fps = [](double sum, std::size_t count) {
        return count > 0 ? 1000.0 / (sum / static_cast<double>(count)) : 0.0;
    };
    out.low_1_avg_fps = mean_fps(sums.top_1, sums.top_1_count);
    out.low_01_avg_fps = mean_fps(sums.top_01, sums.top_01_count);
    out.frame_time_sd_ms = std::sqrt(sums.squares / static_cast<double>(n));
    out.stutter_frames = stutters.frames;
    out.stutter_count_pct = share_pct(static_cast<double>(stutters.frames), static_cast<double>(n));
    // The time shares are measured against the sum of the frame times, not a separately clocked
    // duration, so part and whole come from the same data.
    out.stutter_time_pct = share_pct(stutters.ms, sums.total);
    out.below_30_time_pct = share_pct(sums.slow_30, sums.total);
    out.below_60_time_pct = share_pct(sums.slow_60, sums.total);
    for (std::size_t k = 0; k < over.size(); ++k) {
        // n frames make n - 1 pairs; n is at least 1 here, so the subtraction can't wrap.
        out.variation_over_pct[k] = share_pct(static_cast<double>(over[k]), static_cast<double>(n - 1));
    }
    return out;
}

Json to_json(const FrameFigures& figures) {
    Json out = Json::object();
    for (std::size_t k = 0; k < quantile_names.size(); ++k) {
        const double ms = figures.percentile_ms[k];
        out[std::string(quantile_names[k]) + "_ms"] = ms;
        // The rate is derived from the time beside it, so 20 ms is also written as 50 FPS;
        // frame_figures_from_json reads back only the "_ms" key.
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
    // A bad key only clears `complete` and yields 0, so the reads below need no checks of their
    // own; the half-filled result is dropped at the end.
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
    // Converting a negative double to an unsigned integer is undefined, so a negative count
    // becomes 0 without rejecting the object.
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
