// The figures of a capture against their definitions.
#include "analysis/fps_stats.hpp"
#include "frames/capture_parser.hpp"

#include "common/fs.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace lorvane::fps_monitor {
namespace {

// The definition, by a full sort: h = (n - 1) * p, linear between ranks.
double sorted_percentile(std::vector<float> values, double p) {
    std::sort(values.begin(), values.end());
    const double h = static_cast<double>(values.size() - 1) * p;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (h - static_cast<double>(lo)) * (static_cast<double>(values[hi]) - values[lo]);
}

TEST(FpsStats, HandCheckedSeries) {
    std::vector<float> frames = {40, 10, 30, 20};
    const FpsStats stats = compute_fps_stats("g.exe", frames, 2.5);
    EXPECT_EQ(stats.process_name, "g.exe");
    EXPECT_DOUBLE_EQ(stats.avg_fps, 40.0);              // 4 frames in 0.1 s
    EXPECT_DOUBLE_EQ(stats.fps_1_low, 1000.0 / 39.7);   // h = 2.97: 30 + 0.97 * 10
    EXPECT_DOUBLE_EQ(stats.fps_01_low, 1000.0 / 39.97); // h = 2.997
    EXPECT_DOUBLE_EQ(stats.max_fps, 100.0);
    EXPECT_DOUBLE_EQ(stats.min_fps, 25.0);
    EXPECT_EQ(stats.total_frames, 4u);
    EXPECT_DOUBLE_EQ(stats.duration_secs, 2.5);

    std::vector<float> one = {20};
    EXPECT_EQ(compute_fps_stats("g", one, 1.0), (FpsStats{"g", 50, 50, 50, 50, 50, 1, 1.0}));

    // 1000 frames of 10 ms and one of 100 ms: at h = 990 and h = 999 both lows are still 10 ms frames.
    std::vector<float> spike(1000, 10.0f);
    spike.push_back(100.0f);
    const FpsStats spiky = compute_fps_stats("g", spike, 1.0);
    EXPECT_DOUBLE_EQ(spiky.fps_1_low, 100.0);
    EXPECT_NEAR(spiky.fps_01_low, 1000.0 / 10.0, 1e-9); // h = 999: still a 10 ms frame
    EXPECT_DOUBLE_EQ(spiky.min_fps, 10.0);
}

TEST(FpsStats, NoFramesGiveZerosButKeepTheDuration) {
    EXPECT_EQ(compute_fps_stats("g", {}, 0.75), (FpsStats{"g", 0, 0, 0, 0, 0, 0, 0.75}));
}

TEST(FpsStats, SelectionMatchesAFullSortForEverySize) {
    std::mt19937 random(7);
    std::lognormal_distribution<float> frame_time(2.8f, 0.4f);
    for (std::size_t n = 1; n <= 1500; n += (n < 40 ? 1 : 37)) {
        std::vector<float> frames(n);
        for (auto& f : frames) {
            f = frame_time(random);
        }
        // Ties are where a selection most easily picks the wrong neighbour.
        for (std::size_t i = 0; i < n / 3; ++i) {
            frames[i] = frames[n - 1 - i];
        }
        const auto copy = frames;
        const FpsStats stats = compute_fps_stats("g", frames, 0);
        EXPECT_NEAR(stats.fps_1_low, 1000.0 / sorted_percentile(copy, 0.99), 1e-9) << n;
        EXPECT_NEAR(stats.fps_01_low, 1000.0 / sorted_percentile(copy, 0.999), 1e-9) << n;
        EXPECT_DOUBLE_EQ(stats.min_fps, 1000.0 / *std::max_element(copy.begin(), copy.end()));
        EXPECT_DOUBLE_EQ(stats.max_fps, 1000.0 / *std::min_element(copy.begin(), copy.end()));
    }
}

// Long enough that the selection first narrows the values down by their high bits.
TEST(FpsStats, LongCapturesMatchAFullSort) {
    std::mt19937 random(11);
    std::lognormal_distribution<float> frame_time(2.8f, 0.4f);
    std::vector<float> spread(300'000);
    for (auto& f : spread) {
        f = frame_time(random);
    }
    std::vector<float> rounded = spread; // to whole milliseconds: long runs of ties
    for (auto& f : rounded) {
        f = std::max(1.0f, std::round(f));
    }
    std::vector<float> spikes(200'000, 16.5f); // one value, and a few spikes far above it
    for (std::size_t i = 0; i < 150; ++i) {
        spikes[i * 997] = 250.0f + static_cast<float>(i);
    }
    // Most frames alike, the 99th percentile between the last of them and a tail above:
    // counted, not copied, and interpolated across two ranges.
    std::vector<float> bunch_and_tail(198'000, 8.0f);
    for (std::size_t i = 0; i < 2'000; ++i) {
        bunch_and_tail.insert(bunch_and_tail.begin() + static_cast<std::ptrdiff_t>(i * 97),
                              40.0f + static_cast<float>(i) * 0.01f);
    }
    const struct {
        const char* name;
        std::vector<float> frames;
    } cases[] = {{"spread", spread},
                 {"rounded", rounded},
                 {"spikes", spikes},
                 {"all alike", std::vector(70'000, 8.0f)},
                 {"bunch and tail", bunch_and_tail}};
    for (const auto& c : cases) {
        std::vector<float> frames = c.frames;
        const FpsStats stats = compute_fps_stats("g", frames, 0);
        EXPECT_DOUBLE_EQ(stats.fps_1_low, 1000.0 / sorted_percentile(c.frames, 0.99)) << c.name;
        EXPECT_DOUBLE_EQ(stats.fps_01_low, 1000.0 / sorted_percentile(c.frames, 0.999)) << c.name;
        EXPECT_DOUBLE_EQ(stats.min_fps, 1000.0 / *std::max_element(c.frames.begin(), c.frames.end())) << c.name;
        for (const double p : {0.0, 0.5, 0.99, 1.0}) {
            std::vector<float> values = c.frames;
            EXPECT_DOUBLE_EQ(percentile(values, p), sorted_percentile(c.frames, p)) << c.name << " " << p;
        }
    }
}

TEST(FpsStats, Percentile) {
    const struct {
        std::vector<float> values;
        double p;
        double expected;
    } cases[] = {
        {{5, 1, 4, 2, 3}, 0.0, 1},
        {{5, 1, 4, 2, 3}, 1.0, 5},
        {{5, 1, 4, 2, 3}, 0.5, 3},
        {{5, 1, 4, 2, 3}, 0.9, 4.6},
        {{2, 2, 2, 9}, 0.99, 8.79},
        {{7}, 0.999, 7},
        {{}, 0.99, 0},
        // Signs and zeros keep their order.
        {{-3, 2, -1, 0, -0.0F, 5, -7, 1.5F}, 0.25, -1.5},
        {{-3, 2, -1, 0, -0.0F, 5, -7, 1.5F}, 0.999, 4.979},
    };
    for (auto c : cases) {
        EXPECT_NEAR(percentile(c.values, c.p), c.expected, 1e-6) << c.p;
    }
}

// Expected figures from python3 (csv module; rows of the process, float(MsBetweenPresents) > 0;
// sorted list, h = (n-1)*p; avg = n / (sum / 1000)), printed with repr().
TEST(FpsStats, RealCaptures) {
    const struct {
        const char* file;
        const char* process;
        std::uint64_t frames;
        double avg, low1, low01, min, max;
    } cases[] = {
        {"cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv", "FarCryNewDawn.exe", 1171, 76.7566909253204,
         59.438543517929645, 12.796638886016865, 12.485173856045945, 127.32365673542144},
        {"pm-v1.6.0_gold_test_case_0.csv", "Presenter.exe", 169, 62.055992130272045, 22.59280446289236,
         12.648037692366543, 12.42004595417003, 4000.0},
        {"pm-v1.6.0_gold_test_case_0.csv", "dwm.exe", 210, 38.3751171354766, 3.499704624929656, 2.452684238232871,
         2.3918123479704274, 859.1065292096221},
        {"pm-main_gold_test_case_5.csv", "PresentBench.exe", 265, 88.92200888844268, 82.53598073544181,
         82.37258345199379, 82.35807644476657, 92.37875288683604},
        {"pm-main_gold_test_case_5.csv", "dwm.exe", 358, 59.99838272515841, 57.39424393127612, 56.748054764642156,
         56.69544905630425, 63.119358707315534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.process);
        CaptureParser parser(c.process);
        std::vector<float> frames;
        parser.feed(read_file(test::fixtures_dir() / "capture" / c.file).value_or(""), frames);
        const FpsStats s = compute_fps_stats(c.process, frames, 3.0);
        // Frame times are kept as floats: about 7 significant digits.
        const auto near = [](double actual, double expected) { EXPECT_NEAR(actual, expected, expected * 1e-6); };
        EXPECT_EQ(s.total_frames, c.frames);
        near(s.avg_fps, c.avg);
        near(s.fps_1_low, c.low1);
        near(s.fps_01_low, c.low01);
        near(s.min_fps, c.min);
        near(s.max_fps, c.max);
    }
}

TEST(FpsStats, JsonKeysTypesAndOrder) {
    const FpsStats stats{"g.exe", 60, 45.5, 30, 120, 20, 3, 2.0};
    EXPECT_EQ(to_json(stats).dump(), R"({"process_name":"g.exe","avg_fps":60.0,"fps_1_low":45.5,"fps_01_low":30.0,)"
                                     R"("max_fps":120.0,"min_fps":20.0,"total_frames":3,"duration_secs":2.0})");
}

} // namespace
} // namespace lorvane::fps_monitor
