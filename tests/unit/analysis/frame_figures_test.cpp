// The figures beyond the five, against their definitions written out the slow
// way: a full sort, a fresh window sum for every frame.
#include "analysis/frame_figures.hpp"
#include "frames/capture_parser.hpp"

#include "common/fs.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace lorvane::analysis {
namespace {

// Reference percentile at rank h = (n - 1) * p, interpolated between neighbours. For {10, 20, 30,
// 40} and p = 0.99, h is 2.97 and the result 30 + 0.97 * 10 = 39.7. It sorts its own copy, and
// `values` must not be empty.
double sorted_quantile(std::vector<float> values, double p) {
    std::sort(values.begin(), values.end());
    const double h = static_cast<double>(values.size() - 1) * p;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    // At p = 1, or with a single value, lo is already the last index; the clamp keeps hi inside
    // the vector.
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (h - static_cast<double>(lo)) * (static_cast<double>(values[hi]) - values[lo]);
}

// The slow reference the real computation is held against. It needs at least one frame, since it
// divides by the count and by the total time.
FrameFigures plain(const std::vector<float>& f) {
    FrameFigures out;
    const std::size_t n = f.size();
    for (std::size_t k = 0; k < reported_quantiles.size(); ++k) {
        out.percentile_ms[k] = sorted_quantile(f, reported_quantiles[k]);
    }
    // Averages the frame times at or above the cut, then converts to FPS. In the 63-frame series
    // below, P99 has h = 61.38 and a cut of 33.8 ms, so only the 40 ms frame counts: 25 FPS. The
    // cut never lies above the longest frame, so count is at least 1.
    const auto low_average = [&](double cut) {
        double sum = 0;
        int count = 0;
        for (const float x : f) {
            if (x >= cut) {
                sum += x;
                ++count;
            }
        }
        return 1000.0 / (sum / count);
    };
    // Reads percentile_ms, so the quantile loop above has to run first.
    out.low_1_avg_fps = low_average(out.percentile_ms[3]);
    out.low_01_avg_fps = low_average(out.percentile_ms[4]);
    const double total = std::accumulate(f.begin(), f.end(), 0.0);
    const double mean = total / static_cast<double>(n);
    double squares = 0;
    for (const float x : f) {
        squares += (x - mean) * (x - mean);
    }
    // Divides by n, not n - 1: one frame gives a deviation of 0 instead of a division by zero.
    out.frame_time_sd_ms = std::sqrt(squares / static_cast<double>(n));
    double stutter_ms = 0;
    // Frame 0 has nothing before it and can't be a stutter; from frame 1 on the window holds at
    // least one frame.
    for (std::size_t i = 1; i < n; ++i) {
        // The mean of the (up to) 30 frames before frame i.
        double sum = 0;
        int count = 0;
        // Testing j before the decrement lets the unsigned index walk from i - 1 down to 0 and
        // stop there.
        for (std::size_t j = i; j-- > 0 && count < static_cast<int>(stutter_window_frames);) {
            sum += f[j];
            ++count;
        }
        // Strictly above the limit. A stutter stays in the windows of the frames after it and
        // raises their mean.
        if (f[i] > stutter_factor * sum / count) {
            ++out.stutter_frames;
            stutter_ms += f[i];
        }
    }
    out.stutter_count_pct = 100.0 * static_cast<double>(out.stutter_frames) / static_cast<double>(n);
    out.stutter_time_pct = 100.0 * stutter_ms / total;
    double slow_30 = 0;
    double slow_60 = 0;
    for (const float x : f) {
        // Weighs slow frames by their time, not their number. The limits are 33.33 and 16.67 ms,
        // so a 30 ms frame counts as below 60 FPS but not as below 30.
        slow_30 += x > 1000.0 / 30 ? x : 0;
        slow_60 += x > 1000.0 / 60 ? x : 0;
    }
    out.below_30_time_pct = 100.0 * slow_30 / total;
    out.below_60_time_pct = 100.0 * slow_60 / total;
    // One frame has no neighbour to differ from; the n > 1 test avoids dividing by zero and leaves
    // the shares at their defaults.
    for (std::size_t k = 0; k < variation_thresholds_ms.size() && n > 1; ++k) {
        int over = 0;
        for (std::size_t i = 1; i < n; ++i) {
            over += std::abs(static_cast<double>(f[i]) - f[i - 1]) > variation_thresholds_ms[k] ? 1 : 0;
        }
        out.variation_over_pct[k] = 100.0 * over / static_cast<double>(n - 1);
    }
    return out;
}

void expect_same(const FrameFigures& actual, const FrameFigures& expected) {
    // The relative part allows for a different order of summing; the absolute part is what remains
    // when the expected value is 0.
    const auto near = [](double a, double e) { EXPECT_NEAR(a, e, std::abs(e) * 1e-9 + 1e-9); };
    for (std::size_t k = 0; k < reported_quantiles.size(); ++k) {
        near(actual.percentile_ms[k], expected.percentile_ms[k]);
    }
    near(actual.low_1_avg_fps, expected.low_1_avg_fps);
    near(actual.low_01_avg_fps, expected.low_01_avg_fps);
    near(actual.frame_time_sd_ms, expected.frame_time_sd_ms);
    EXPECT_EQ(actual.stutter_frames, expected.stutter_frames);
    near(actual.stutter_count_pct, expected.stutter_count_pct);
    near(actual.stutter_time_pct, expected.stutter_time_pct);
    near(actual.below_30_time_pct, expected.below_30_time_pct);
    near(actual.below_60_time_pct, expected.below_60_time_pct);
    for (std::size_t k = 0; k < variation_thresholds_ms.size(); ++k) {
        near(actual.variation_over_pct[k], expected.variation_over_pct[k]);
    }
}

TEST(FrameFigures, HandCheckedSeries) {
    // 60 frames of 10 ms, then a 30 ms frame (3x the window's mean: a stutter),
    // 10 ms, and a 40 ms one (its window of 30 now holds the 30 ms frame: mean 10.67, a stutter).
    std::vector<float> f(60, 10.0F);
    f.insert(f.end(), {30.0F, 10.0F, 40.0F});
    const FrameFigures got = compute_frame_figures(f);
    EXPECT_EQ(got.stutter_frames, 2U);
    EXPECT_DOUBLE_EQ(got.stutter_count_pct, 200.0 / 63);
    // The whole series lasts 61 * 10 + 30 + 40 = 680 ms, of which the two stutters take 70.
    EXPECT_DOUBLE_EQ(got.stutter_time_pct, 70.0 / 680 * 100);
    EXPECT_DOUBLE_EQ(got.below_30_time_pct, 40.0 / 680 * 100); // only the 40 ms frame is under 30 FPS
    EXPECT_DOUBLE_EQ(got.below_60_time_pct, 70.0 / 680 * 100);
    EXPECT_DOUBLE_EQ(got.percentile_ms[0], 10.0);
    // Steps of 20, 20, 30 ms: each over every threshold; 3 of 62 pairs.
    for (const double share : got.variation_over_pct) {
        EXPECT_DOUBLE_EQ(share, 300.0 / 62);
    }
    expect_same(got, plain(f));

    // A steady series: no stutter, no variation, no spread.
    const std::vector<float> steady(500, 16.0F);
    const FrameFigures flat = compute_frame_figures(steady);
    EXPECT_EQ(flat.stutter_frames, 0U);
    EXPECT_DOUBLE_EQ(flat.frame_time_sd_ms, 0.0);
    // With equal frames the cut equals each of them. At-or-above keeps all 500, giving 1000 / 16;
    // a strict comparison would keep none.
    EXPECT_DOUBLE_EQ(flat.low_1_avg_fps, 62.5);
    EXPECT_DOUBLE_EQ(flat.below_60_time_pct, 0.0);
}

TEST(FrameFigures, NoFrameOrOneFrame) {
    // Checked against a default value, because plain() cannot take an empty series.
    EXPECT_EQ(compute_frame_figures({}), FrameFigures{});
    const std::vector<float> one{20.0F};
    const FrameFigures got = compute_frame_figures(one);
    EXPECT_DOUBLE_EQ(got.percentile_ms[2], 20.0);
    EXPECT_DOUBLE_EQ(got.low_01_avg_fps, 50.0);
    EXPECT_EQ(got.stutter_frames, 0U);
    EXPECT_DOUBLE_EQ(got.variation_over_pct[0], 0.0);
}

TEST(FrameFigures, MatchThePlainDefinitionsOnRandomSeries) {
    std::mt19937 random(11);
    std::lognormal_distribution<float> frame_time(2.6F, 0.35F);
    std::uniform_int_distribution<int> spike(0, 80);
    // The first three sizes are shorter than the 30-frame window, the others fill it.
    for (const std::size_t n : {2U, 3U, 17U, 250U, 1001U, 4096U}) {
        SCOPED_TRACE(n);
        std::vector<float> f(n);
        for (auto& x : f) {
            // One draw in 81 on average gives a frame four times as long, so that there are
            // stutters to compare.
            x = frame_time(random) * (spike(random) == 0 ? 4.0F : 1.0F); // some hitches
        }
        expect_same(compute_frame_figures(f), plain(f));
    }
}

TEST(FrameFigures, MatchThePlainDefinitionsOnRealCaptures) {
    const std::pair<const char*, const char*> files[] = {
        {"cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv", "FarCryNewDawn.exe"},
        {"pm-v1.6.0_gold_test_case_0.csv", "Presenter.exe"},
        {"pm-v1.6.0_gold_test_case_0.csv", "dwm.exe"},
        {"pm-main_gold_test_case_5.csv", "PresentBench.exe"},
    };
    for (const auto& [file, process] : files) {
        SCOPED_TRACE(file);
        fps_monitor::CaptureParser parser(process);
        std::vector<float> f;
        parser.feed(read_file(test::fixtures_dir() / "capture" / file).value_or(""), f);
        // An unreadable fixture becomes "" and gives no frames. Stopping here keeps plain() from
        // running on an empty series.
        ASSERT_GT(f.size(), 100U);
        expect_same(compute_frame_figures(f), plain(f));
    }
}

TEST(FrameFigures, JsonRoundTripAndRefusal) {
    std::vector<float> f(300, 12.0F);
    // 50 ms against a window mean of 12 ms makes the one stutter; the 12 ms frames after it stay
    // below their raised mean of about 13.3.
    f[100] = 50.0F;
    const FrameFigures got = compute_frame_figures(f);
    const Json json = to_json(got);
    EXPECT_DOUBLE_EQ(json.at("p99_ms").get<double>(), got.percentile_ms[3]);
    EXPECT_DOUBLE_EQ(json.at("p50_fps").get<double>(), 1000.0 / 12);
    EXPECT_EQ(json.at("stutter_frames").get<int>(), 1);
    // Compared without a tolerance, so to_json must pass the figures on unrounded.
    EXPECT_EQ(frame_figures_from_json(json), got);
    Json broken = json;
    // A single field of the wrong type refuses the whole object; no partly filled figures come
    // back.
    broken["stutter_time_pct"] = "many";
    EXPECT_EQ(frame_figures_from_json(broken), std::nullopt);
    EXPECT_EQ(frame_figures_from_json(Json::array()), std::nullopt);
}

} // namespace
} // namespace lorvane::analysis
