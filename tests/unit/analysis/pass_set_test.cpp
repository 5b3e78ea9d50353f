// Passes of one scene judged together: spread across passes, the median rule for
// strays, and the pooled figures of the kept passes.
#include "analysis/pass_set.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lorvane::analysis {
namespace {

struct Made {
    std::vector<float> frames;
    Pass pass;
};

// `count` frames of `ms`, every tenth one twice as long.
Made pass_of(std::size_t count, float ms) {
    Made made;
    for (std::size_t i = 0; i < count; ++i) {
        made.frames.push_back(i % 10 == 9 ? 2 * ms : ms);
    }
    double total = 0;
    for (const float f : made.frames) {
        total += f;
    }
    made.pass.stats = fps_monitor::compute_fps_stats("game", made.frames, total / 1000);
    made.pass.figures = compute_frame_figures(made.frames);
    made.pass.frame_times = made.frames;
    return made;
}

const AcrossPasses& figure(const PassSetFigures& set, std::string_view key) {
    for (const auto& across : set.across) {
        if (across.key == key) {
            return across;
        }
    }
    throw std::out_of_range(std::string(key));
}

TEST(PassSet, SpreadStraysAndPooledFigures) {
    std::vector<Made> made;
    made.push_back(pass_of(1000, 10));
    made.push_back(pass_of(1000, 10.1F)); // 1 % off the median: kept
    made.push_back(pass_of(1000, 12.5F)); // 20 % off: strays
    std::vector<Pass> passes;
    for (auto& m : made) {
        passes.push_back(m.pass);
    }

    const auto all = summarize_passes(passes);
    EXPECT_EQ(all.outlier, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(all.kept, 3U);
    const auto& avg = figure(all, "avg_fps");
    ASSERT_EQ(avg.per_pass.size(), 3U);
    double mean = 0;
    for (const double v : avg.per_pass) {
        mean += v / 3;
    }
    double squares = 0;
    for (const double v : avg.per_pass) {
        squares += (v - mean) * (v - mean);
    }
    EXPECT_NEAR(avg.mean, mean, 1e-9);
    EXPECT_NEAR(avg.sd, std::sqrt(squares / 2), 1e-9);
    EXPECT_NEAR(avg.cv_pct, avg.sd / mean * 100, 1e-9);
    // Pooled: all 3000 frames as one capture, its average the frames over their whole time.
    EXPECT_EQ(all.pooled.total_frames, 3000U);
    const double total_ms = 1100 * (10 + 10.1 + 12.5);
    EXPECT_NEAR(all.pooled.avg_fps, 3000 / total_ms * 1000, 1e-3);
    EXPECT_LT(all.pooled.avg_fps, avg.mean); // slow passes weigh by their length

    // The stray left out: the rest agree within 1 %, and the pooled figures are theirs alone.
    passes[2].excluded = true;
    const auto kept = summarize_passes(passes);
    EXPECT_EQ(kept.outlier, all.outlier);
    EXPECT_EQ(kept.kept, 2U);
    EXPECT_LT(figure(kept, "avg_fps").cv_pct, 1.0);
    EXPECT_EQ(figure(kept, "avg_fps").per_pass, avg.per_pass);
    EXPECT_EQ(kept.pooled.total_frames, 2000U);
    EXPECT_GT(kept.pooled.avg_fps, all.pooled.avg_fps);

    // A stricter or looser rule moves the line: the median is the middle pass's (10.1 ms),
    // which the first is 1 % from.
    EXPECT_EQ(summarize_passes(passes, 0.5).outlier, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(summarize_passes(passes, 25).outlier, (std::vector<bool>{false, false, false}));
}

TEST(PassSet, OnePassAndNone) {
    auto one = pass_of(100, 16.6F);
    const auto single = summarize_passes(std::vector<Pass>{one.pass});
    EXPECT_EQ(single.outlier, std::vector<bool>{false});
    EXPECT_EQ(figure(single, "avg_fps").sd, 0);
    EXPECT_EQ(single.pooled, one.pass.stats);
    const auto none = summarize_passes({});
    EXPECT_EQ(none.kept, 0U);
    EXPECT_EQ(figure(none, "avg_fps").mean, 0);
    EXPECT_EQ(none.pooled.total_frames, 0U);
}

} // namespace
} // namespace lorvane::analysis
