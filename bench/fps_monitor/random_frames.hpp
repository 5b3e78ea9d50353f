// The frame times the statistics benchmark reduces, shared with fps_frames so a
// peer can reduce the very same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace lorvane::fps_monitor::bench {

inline constexpr std::int64_t statistics_frames = 10'000'000;

// A fixed seed: every run and every program gets the same values.
inline std::vector<float> random_frames(std::size_t n) {
    std::mt19937 random(1);
    std::lognormal_distribution<float> frame_time(2.8f, 0.3f);
    std::vector<float> frames(n);
    for (auto& f : frames) {
        f = frame_time(random);
    }
    return frames;
}

} // namespace lorvane::fps_monitor::bench
