// The percentile curve, the distribution and the stutter marks the charts draw.
#include "analysis/frame_shape.hpp"

#include "analysis/fps_stats.hpp"
#include "analysis/frame_figures.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace lorvane::analysis {
namespace {

TEST(FrameShape, HandCheckedSeries) {
    // 60 frames of 10 ms, a 30 ms stutter, 10 ms, a 40 ms stutter (as in the figures' test).
    std::vector<float> f(60, 10.0F);
    f.insert(f.end(), {30.0F, 10.0F, 40.0F});
    const FrameShape shape = frame_shape(f);
    ASSERT_EQ(shape.curve_percent.size(), shape.curve_ms.size());
    EXPECT_DOUBLE_EQ(shape.curve_percent.front(), 0.0);
    EXPECT_DOUBLE_EQ(shape.curve_percent.back(), 100.0);
    EXPECT_DOUBLE_EQ(shape.curve_ms.front(), 10.0);
    EXPECT_DOUBLE_EQ(shape.curve_ms.back(), 40.0);
    // P99.9 of 63 frames lies between the 30 and 40 ms frames: bins of 1 ms from
    // 10, the last one holding the 40 ms frame.
    EXPECT_DOUBLE_EQ(shape.bin_first_ms, 10.0);
    EXPECT_DOUBLE_EQ(shape.bin_ms, 1.0);
    EXPECT_DOUBLE_EQ(shape.bin_share_pct.front(), 61.0 / 63 * 100);
    EXPECT_DOUBLE_EQ(shape.bin_share_pct[20], 100.0 / 63); // the 30 ms frame
    EXPECT_DOUBLE_EQ(shape.bin_share_pct.back(), 100.0 / 63);
    EXPECT_EQ(shape.stutter_ms, (std::vector<float>{30.0F, 40.0F}));
    EXPECT_EQ(shape.stutter_t, (std::vector<double>{0.63, 0.68}));
    EXPECT_EQ(frame_shape({}), FrameShape{});
}

TEST(FrameShape, CurveIsThePercentilesAndSharesAddUp) {
    std::mt19937 random(5);
    std::lognormal_distribution<float> frame_time(2.7F, 0.5F);
    std::vector<float> f(20000);
    for (auto& x : f) {
        x = frame_time(random);
    }
    const FrameShape shape = frame_shape(f);
    for (std::size_t i = 0; i < shape.curve_percent.size(); ++i) {
        // Found by counting rather than by selection: equal but for the last bits.
        EXPECT_NEAR(shape.curve_ms[i], fps_monitor::percentile(f, shape.curve_percent[i] / 100.0),
                    1e-12 * shape.curve_ms[i]);
        if (i > 0) {
            EXPECT_LT(shape.curve_percent[i - 1], shape.curve_percent[i]);
            EXPECT_LE(shape.curve_ms[i - 1], shape.curve_ms[i]);
        }
    }
    EXPECT_NEAR(std::accumulate(shape.bin_share_pct.begin(), shape.bin_share_pct.end(), 0.0), 100.0, 1e-9);
    EXPECT_LE(shape.bin_share_pct.size(), distribution_bins + 2);
    EXPECT_EQ(shape.stutter_ms.size(), compute_frame_figures(f).stutter_frames);
}

TEST(FrameShape, MarksStopAtTheirBound) {
    // A stutter every tenth frame, many thousands of them.
    std::vector<float> f;
    for (int i = 0; i < 100000; ++i) {
        f.push_back(i % 10 == 9 ? 100.0F : 10.0F);
    }
    EXPECT_EQ(frame_shape(f).stutter_ms.size(), max_stutter_marks);
}

} // namespace
} // namespace lorvane::analysis
