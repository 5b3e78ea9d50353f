#include "analysis/fps_stats.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lorvane::fps_monitor {
namespace {

// A float's bits as an unsigned number in the float's own order: the sign bit
// set for positives, every bit flipped for negatives. (NaN is no frame time.)
std::uint32_t order_key(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x8000'0000U) != 0 ? ~bits : bits | 0x8000'0000U;
}

// Values are counted by their keys' top 16 bits: ranges small enough that the
// one holding a high percentile holds few values besides.
constexpr int range_shift = 16;
constexpr std::size_t range_count = std::size_t{1} << (32 - range_shift);
using Histogram = std::vector<std::uint32_t>;

std::uint32_t range_of(float value) {
    return order_key(value) >> range_shift;
}

// Two counts, for the even and the odd values: neighbouring frames mostly fall in one
// range, and one count would make every increment wait for the one before.
class RangeCounter {
public:
    RangeCounter() : m_counts(2 * range_count) {}
    void count(float even, float odd) {
        ++m_counts[range_of(even)];
        ++m_counts[range_count + range_of(odd)];
    }
    void count(float value) { ++m_counts[range_of(value)]; }
    Histogram merged() && {
        for (std::size_t i = 0; i < range_count; ++i) {
            m_counts[i] += m_counts[range_count + i];
        }
        m_counts.resize(range_count);
        return std::move(m_counts);
    }

private:
    Histogram m_counts;
};

struct Totals {
    double sum_ms = 0;
    float shortest = 0;
    float longest = 0;
};

// One pass over the frames: the in-order sum is a chain of additions, and the rest fits
// in beside it. Kept out of line: inlined after the counter's allocation, GCC 12 kept the
// sum, the minimum and the maximum in memory, a store and a load per frame.
[[gnu::noinline]] Totals scan(std::span<const float> frames, RangeCounter& counter) {
    double sum = 0;
    float shortest = frames.front();
    float longest = frames.front();
    std::size_t i = 0;
    for (; i + 2 <= frames.size(); i += 2) {
        const float a = frames[i];
        const float b = frames[i + 1];
        sum += a;
        sum += b;
        const float low = std::min(a, b);
        const float high = std::max(a, b);
        shortest = std::min(shortest, low);
        longest = std::max(longest, high);
        counter.count(a, b);
    }
    if (i < frames.size()) {
        const float last = frames[i];
        sum += last;
        shortest = std::min(shortest, last);
        longest = std::max(longest, last);
        counter.count(last);
    }
    return {sum, shortest, longest};
}

float from_order_key(std::uint32_t key) {
    return std::bit_cast<float>((key & 0x8000'0000U) != 0 ? key & 0x7FFF'FFFFU : ~key);
}

// The range that holds rank `rank` of the ascending order, and how many values lie in lower ranges.
struct RangeAt {
    std::uint32_t range = 0;
    std::size_t below = 0;
};
RangeAt range_at(const Histogram& counts, std::size_t rank) {
    RangeAt at;
    while (at.below + counts[at.range] <= rank) {
        at.below += counts[at.range++];
    }
    return at;
}

// Copying the values from a rank upwards costs memory only while they are few: at most this share of them.
constexpr std::size_t top_share_divisor = 16;

bool top_share_is_small(std::size_t size, const RangeAt& at) {
    return size - at.below <= size / top_share_divisor + range_count;
}

// The values at `ranks` of the ascending order, found by counting alone: one more
// pass counts the low bits of the values in the ranges that hold those ranks, and a
// key of all 32 bits is one value. For frames bunched in few ranges (a steady frame
// rate, a file of equal rows), where copying the top share would copy most of them,
// and for ranks low in the order. At most 255 ranks.
std::vector<double> values_at_ranks(std::span<const float> values, const Histogram& counts,
                                    std::span<const std::size_t> ranks) {
    std::vector<RangeAt> at(ranks.size());
    std::vector<std::uint32_t> ranges;              // distinct, in the order first asked
    std::vector<std::uint8_t> slot_of(range_count); // 1 + a range's place in `ranges`; 0: not asked
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        at[i] = range_at(counts, ranks[i]);
        if (slot_of[at[i].range] == 0) {
            ranges.push_back(at[i].range);
            slot_of[at[i].range] = static_cast<std::uint8_t>(ranges.size());
        }
    }
    constexpr std::uint32_t low_mask = (std::uint32_t{1} << range_shift) - 1;
    std::vector<std::uint32_t> low_counts(ranges.size() << range_shift);
    for (const float value : values) {
        const std::uint32_t key = order_key(value);
        if (const unsigned slot = slot_of[key >> range_shift]; slot != 0) {
            ++low_counts[(std::size_t{slot - 1} << range_shift) + (key & low_mask)];
        }
    }
    std::vector<double> out(ranks.size());
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        const std::size_t base = std::size_t{slot_of[at[i].range] - 1U} << range_shift;
        std::size_t seen = at[i].below;
        std::uint32_t low = 0;
        while (seen + low_counts[base + low] <= ranks[i]) {
            seen += low_counts[base + low++];
        }
        out[i] = from_order_key((at[i].range << range_shift) | low);
    }
    return out;
}

// The p-quantile by interpolation between the values at ranks floor(h) and the one above.
double interpolated(double low, double high, double h) {
    return low + (h - std::floor(h)) * (high - low);
}

// The values from rank `rank` of the ascending order upwards (and a few just below
// it), copied out in no order, and how many values stay behind: all of them
// smaller. `counts` is the values' histogram. The scan is linear and, the share
// taken being small, mostly a test of four values at a time.
std::pair<std::vector<float>, std::size_t> top_share(std::span<const float> values, const RangeAt& at) {
    const std::size_t below = at.below;
    const std::uint32_t range = at.range;
    std::vector<float> top;
    top.reserve(values.size() - below);
    std::size_t i = 0;
#ifdef __SSE2__
    // The order key with its top bit flipped compares as a signed number.
    const __m128i lowest = _mm_set1_epi32(static_cast<int>((range << range_shift) ^ 0x8000'0000U));
    const __m128i magnitude = _mm_set1_epi32(0x7FFF'FFFF);
    for (; i + 4 <= values.size(); i += 4) {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + i));
        const __m128i key = _mm_xor_si128(bits, _mm_and_si128(_mm_srai_epi32(bits, 31), magnitude));
        const __m128i below_range = _mm_cmplt_epi32(key, lowest);
        if (_mm_movemask_epi8(below_range) == 0xFFFF) {
            continue;
        }
        for (std::size_t j = i; j < i + 4; ++j) {
            if (range_of(values[j]) >= range) {
                top.push_back(values[j]);
            }
        }
    }
#endif
    for (; i < values.size(); ++i) {
        if (range_of(values[i]) >= range) {
            top.push_back(values[i]);
        }
    }
    return {std::move(top), below};
}

// The value at fractional rank h of the ascending order, interpolated between
// the ranks either side. Selection, not a sort: afterwards the first floor(h)+2
// elements are the smallest ones, so a lower rank can be asked of that prefix.
double value_at_rank(std::span<float> values, double h) {
    const auto lo = std::min(static_cast<std::size_t>(std::floor(h)), values.size() - 1);
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(lo);
    std::nth_element(values.begin(), at, values.end());
    const double low = *at;
    if (lo + 1 >= values.size()) {
        return low;
    }
    const auto next = std::min_element(at + 1, values.end());
    std::iter_swap(at + 1, next);
    const double high = *(at + 1);
    return low + (h - static_cast<double>(lo)) * (high - low);
}

double rank_for(std::size_t n, double p) {
    return static_cast<double>(n - 1) * p;
}

} // namespace

double percentile(std::span<const float> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    const double h = rank_for(values.size(), p);
    // h less a whole number is exact, so the interpolation sees the same fraction.
    RangeCounter counter;
    for (const float value : values) {
        counter.count(value);
    }
    const Histogram counts = std::move(counter).merged();
    const auto rank = static_cast<std::size_t>(h);
    const RangeAt at = range_at(counts, rank);
    if (!top_share_is_small(values.size(), at)) {
        const auto found = values_at_ranks(values, counts, std::array{rank, std::min(rank + 1, values.size() - 1)});
        return interpolated(found[0], found[1], h);
    }
    auto [top, below] = top_share(values, at);
    return value_at_rank(top, h - static_cast<double>(below));
}

std::vector<double> percentiles(std::span<const float> values, std::span<const double> quantiles) {
    std::vector<double> out(quantiles.size());
    const std::size_t n = values.size();
    if (n == 0) {
        return out;
    }
    RangeCounter counter;
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        counter.count(values[i], values[i + 1]);
    }
    if (i < n) {
        counter.count(values[i]);
    }
    const Histogram counts = std::move(counter).merged();
    std::vector<std::size_t> ranks;
    for (const double p : quantiles) {
        const auto rank = static_cast<std::size_t>(rank_for(n, p));
        ranks.push_back(rank);
        ranks.push_back(std::min(rank + 1, n - 1));
    }
    const auto found = values_at_ranks(values, counts, ranks);
    for (std::size_t k = 0; k < quantiles.size(); ++k) {
        out[k] = interpolated(found[2 * k], found[2 * k + 1], rank_for(n, quantiles[k]));
    }
    return out;
}

FpsStats compute_fps_stats(std::string process_name, std::span<const float> frame_times, double duration_secs) {
    FpsStats stats{.process_name = std::move(process_name), .duration_secs = duration_secs};
    const std::size_t n = frame_times.size();
    if (n == 0) {
        return stats;
    }
    RangeCounter counter;
    const Totals totals = scan(frame_times, counter);
    // Both percentiles lie in the top 1 %: take it out once, then select within it.
    const double h99 = rank_for(n, 0.99);
    const double h999 = rank_for(n, 0.999);
    const Histogram counts = std::move(counter).merged();
    const auto r99 = static_cast<std::size_t>(h99);
    const RangeAt at = range_at(counts, r99);
    double p99 = 0;
    double p999 = 0;
    if (top_share_is_small(n, at)) {
        auto [top_values, below] = top_share(frame_times, at);
        const std::span<float> top(top_values);
        const auto from = static_cast<double>(below); // h less a whole number is exact
        p999 = value_at_rank(top, h999 - from);
        const std::size_t prefix = std::min(top.size(), static_cast<std::size_t>(h999 - from) + 2);
        p99 = value_at_rank(top.first(prefix), h99 - from);
    } else {
        const auto r999 = static_cast<std::size_t>(h999);
        const auto found = values_at_ranks(frame_times, counts,
                                           std::array{r99, std::min(r99 + 1, n - 1), r999, std::min(r999 + 1, n - 1)});
        p99 = interpolated(found[0], found[1], h99);
        p999 = interpolated(found[2], found[3], h999);
    }
    stats.avg_fps = static_cast<double>(n) / (totals.sum_ms / 1000.0);
    stats.fps_1_low = 1000.0 / p99;
    stats.fps_01_low = 1000.0 / p999;
    stats.max_fps = 1000.0 / totals.shortest;
    stats.min_fps = 1000.0 / totals.longest;
    stats.total_frames = n;
    return stats;
}

Json to_json(const FpsStats& stats) {
    return Json{
        {"process_name", stats.process_name}, {"avg_fps", stats.avg_fps},
        {"fps_1_low", stats.fps_1_low},       {"fps_01_low", stats.fps_01_low},
        {"max_fps", stats.max_fps},           {"min_fps", stats.min_fps},
        {"total_frames", stats.total_frames}, {"duration_secs", stats.duration_secs},
    };
}

} // namespace lorvane::fps_monitor
