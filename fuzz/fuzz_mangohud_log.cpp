// MangoHud's log reader fed arbitrary bytes in random pieces, the way a live log
// arrives: the pieces give exactly the frames, clock, skipped counts, sampling and
// recent FPS that the same bytes give read whole, every byte is accounted for, and
// every frame time is in range. The bulk row reader works on whole blocks, so a
// piece that ends mid-row or mid-block is where it could go wrong.
#include "frames/mangohud_log.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using lorvane::fps_monitor::LogFrames;
using lorvane::fps_monitor::MangoHudLogReader;

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool same(const LogFrames& a, const LogFrames& b) {
    return a.frame_times == b.frame_times && a.duration_secs == b.duration_secs && a.bad_rows == b.bad_rows &&
           a.long_lines == b.long_lines && a.sampled == b.sampled;
}

// Piece sizes from a seed: mostly small, now and then up to a few blocks of rows.
class Pieces {
public:
    explicit Pieces(std::uint32_t seed, std::size_t largest) : m_state(seed | 1U), m_largest(largest) {}
    std::size_t next() {
        m_state ^= m_state << 13U;
        m_state ^= m_state >> 17U;
        m_state ^= m_state << 5U;
        return 1 + m_state % m_largest;
    }

private:
    std::uint32_t m_state;
    std::size_t m_largest;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the largest piece, the next four seed the piece sizes.
    constexpr std::size_t prefix = 5;
    if (size < prefix) {
        return 0;
    }
    constexpr std::size_t largest[] = {1, 7, 64, 4096, 100'000};
    std::uint32_t seed = 0;
    std::memcpy(&seed, data + 1, sizeof seed);
    Pieces pieces(seed, largest[data[0] % std::size(largest)]);
    const std::string_view bytes(reinterpret_cast<const char*>(data + prefix), size - prefix);

    MangoHudLogReader whole;
    whole.feed(bytes);
    MangoHudLogReader split;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = pieces.next();
        split.feed(bytes.substr(at, piece));
        at += piece;
    }
    // What a live capture shows before the log ends: the complete lines agree.
    check(split.frames() == whole.frames() && split.has_header() == whole.has_header());
    check(split.unit() == whole.unit() && split.recent_fps() == whole.recent_fps());
    check(split.consumed() == whole.consumed() && whole.consumed() <= bytes.size());

    whole.finish();
    split.finish();
    const LogFrames frames = whole.frames_in_ms();
    check(same(split.frames_in_ms(), frames));
    check(whole.consumed() == bytes.size() && split.consumed() == bytes.size());
    for (const float ms : frames.frame_times) {
        check(ms > 0.0F && ms <= lorvane::fps_monitor::max_frame_ms);
    }
    if (frames.sampled) {
        check(frames.sampled->rows == frames.frame_times.size() && frames.sampled->interval_ms > 0);
    }
    if (frames.duration_secs) {
        check(std::isfinite(*frames.duration_secs) && *frames.duration_secs > 0);
    }
    return 0;
}
