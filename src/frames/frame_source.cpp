/*
 * Grows a capture's frame store in modest steps and derives the current frame rate from its newest
 * values.
 */
#include "frames/frame_source.hpp"

#include <algorithm>

namespace lorvane::fps_monitor {

void reserve_frames(std::vector<float>& frames, std::size_t more) {
    const std::size_t needed = frames.size() + more;
    if (needed > frames.capacity()) {
        // Small batches rarely reallocate, and a large one still fits: at capacity 1000, needing
        // 1001 asks for 1250.
        frames.reserve(std::max(needed, frames.capacity() + frames.capacity() / 4));
    }
}

void append_frames(std::vector<float>& frames, std::span<const float> batch) {
    reserve_frames(frames, batch.size());
    frames.insert(frames.end(), batch.begin(), batch.end());
}

std::optional<double> recent_fps(std::span<const float> frame_times, double ms_per_value) {
    constexpr double window_ms = 1000.0;
    double span_ms = 0;
    std::size_t count = 0;
    // The frame crossing the window's edge counts whole: two of 600 ms give 1.67 fps.
    for (auto it = frame_times.rbegin(); it != frame_times.rend() && span_ms < window_ms; ++it) {
        span_ms += static_cast<double>(*it) * ms_per_value;
        ++count;
    }
    // Written negated so a NaN sum is refused too.
    if (count == 0 || !(span_ms > 0)) {
        return std::nullopt;
    }
    return static_cast<double>(count) * 1000.0 / span_ms;
}

} // namespace lorvane::fps_monitor
