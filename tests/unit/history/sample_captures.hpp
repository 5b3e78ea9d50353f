// Captures whose frame times follow from their number, so a test (or another
// process) can rebuild exactly what was saved.
#pragma once

#include "history/history.hpp"

#include <cstdint>
#include <random>

namespace lorvane::test {

inline history::Capture sample_capture(std::uint32_t number, std::size_t frames) {
    history::Capture capture;
    auto& s = capture.summary;
    s.game_name = "Game " + std::to_string(number);
    s.source = "PresentMon";
    s.started_at_ms = 1'765'000'000'000 + static_cast<std::int64_t>(number) * 60'000;
    s.stats = {.process_name = "game" + std::to_string(number) + ".exe",
               .avg_fps = 60.5 + number,
               .fps_1_low = 41.25,
               .fps_01_low = 30.125,
               .max_fps = 144.0,
               .min_fps = 12.5,
               .total_frames = frames,
               .duration_secs = 12.345};
    s.hardware = {"AMD Ryzen 7 5800X", "NVIDIA GeForce RTX 3070", "31.9 GB", "Debian GNU/Linux 12"};
    std::mt19937 random(number);
    std::uniform_real_distribution<float> normal(5.0F, 20.0F);
    capture.frame_times.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Every 997th frame a spike; the rest values with all 24 mantissa bits in use.
        capture.frame_times.push_back(i % 997 == 996 ? 250.0F + static_cast<float>(number) : normal(random));
    }
    capture.figures = analysis::compute_frame_figures(capture.frame_times);
    // Two sensors on whole milliseconds (as the store keeps their times), one of them
    // never read (all 0, as a software renderer's gpu_load).
    fps_monitor::SensorSeries temp{.key = "gpu_temp", .unit = "°C", .average = 61.5, .peak = 63, .secs = 12.345};
    for (std::uint32_t i = 0; i < 25; ++i) {
        temp.points.push_back({static_cast<float>(i) * 0.5F, 60.0F + static_cast<float>((i + number) % 4)});
    }
    fps_monitor::SensorSeries load{.key = "gpu_load", .unit = "%", .points = {{0, 0}}, .secs = 12.345};
    capture.sensors = {std::move(temp), std::move(load)};
    return capture;
}

} // namespace lorvane::test
