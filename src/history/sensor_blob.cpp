/*
 * Packs sensor series into bytes and reads them back. Writer appends at the end and Reader takes
 * from the front, so pack_sensors and unpack_sensors must keep the same fields in the same order
 * and widths. Times are stored as steps between points, which keeps most varints short for closely
 * spaced readings. Reader answers nullopt when bytes run out, and unpack_sensors then gives up the
 * whole blob instead of returning part of it.
 */
#include "history/sensor_blob.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace lorvane::history {
namespace {

static_assert(std::endian::native == std::endian::little, "the blob is written as the machine holds its numbers");

// Leads each blob that is not empty. Any other value is refused on reading, so a changed field
// order needs a new one.
constexpr std::byte layout{1};

// Collects the blob's bytes; take() moves them out and so comes last.
class Writer {
public:
    void byte(std::uint8_t value) { m_out.push_back(static_cast<std::byte>(value)); }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
    void varint(std::uint64_t value) {
        while (value >= 0x80) {
            byte(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        byte(static_cast<std::uint8_t>(value));
    }
    // The length has one byte, so longer text is cut to its first 255 bytes.
    void text(const std::string& value) {
        const auto length = std::min<std::size_t>(value.size(), std::numeric_limits<std::uint8_t>::max());
        byte(static_cast<std::uint8_t>(length));
        raw(value.data(), length);
    }
    template <typename T> void number(T value) { raw(&value, sizeof value); }
    std::vector<std::byte> take() { return std::move(m_out); }

private:
    void raw(const void* data, std::size_t size) {
        const auto* const bytes = static_cast<const std::byte*>(data);
        m_out.insert(m_out.end(), bytes, bytes + size);
    }
    std::vector<std::byte> m_out;
};

// Views the bytes without owning them, so they must outlive it. A failed read may already have
// moved the position, so callers stop there.
class Reader {
public:
    explicit Reader(std::span<const std::byte> bytes) : m_rest(bytes) {}
    bool done() const { return m_rest.empty(); }
    std::size_t left() const { return m_rest.size(); }
    std::optional<std::uint8_t> byte() {
        if (m_rest.empty()) {
            return std::nullopt;
        }
        const auto value = static_cast<std::uint8_t>(m_rest.front());
        m_rest = m_rest.subspan(1);
        return value;
    }
    // Undoes Writer's varint: AC 02 gives 44 + (2 << 7) = 300. Ten bytes are the most it takes; a
    // tenth that still asks for more is damage.
    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const auto next = byte();
            if (!next) {
                return std::nullopt;
            }
            value |= std::uint64_t{*next & 0x7FU} << shift;
            if ((*next & 0x80U) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }
    std::optional<std::string> text() {
        const auto length = byte();
        if (!length || *length > m_rest.size()) {
            return std::nullopt;
        }
        std::string value(reinterpret_cast<const char*>(m_rest.data()), *length);
        m_rest = m_rest.subspan(*length);
        return value;
    }
    template <typename T> std::optional<T> number() {
        if (m_rest.size() < sizeof(T)) {
            return std::nullopt;
        }
        // Copied because a number may start at any offset, not just an aligned one.
        T value{};
        std::memcpy(&value, m_rest.data(), sizeof value);
        m_rest = m_rest.subspan(sizeof value);
        return value;
    }

private:
    std::span<const std::byte> m_rest;
};

// A point's time on the blob's clock: whole milliseconds, never before the point before.
std::uint64_t milliseconds_of(float secs) {
    // 0.25 s gives 250. Negative times and NaN fail the comparison and give 0, and the cap keeps
    // the cast within range.
    const double ms = std::round(static_cast<double>(secs) * 1000.0);
    return ms > 0 ? static_cast<std::uint64_t>(std::min(ms, 1e15)) : 0;
}

} // namespace

std::vector<std::byte> pack_sensors(const std::vector<fps_monitor::SensorSeries>& sensors) {
    if (sensors.empty()) {
        return {};
    }
    Writer out;
    out.byte(std::to_integer<std::uint8_t>(layout));
    for (const auto& series : sensors) {
        out.text(series.key);
        out.text(series.unit);
        out.number(series.average);
        out.number(series.peak);
        out.number(series.secs);
        out.varint(series.points.size());
        std::uint64_t last_ms = 0;
        for (const auto& point : series.points) {
            // A time that runs backwards is raised to the one before, so the unsigned step cannot
            // wrap: 1.0, 0.9 and 1.5 s are stored as steps 1000, 0 and 500.
            const std::uint64_t ms = std::max(last_ms, milliseconds_of(point.secs));
            out.varint(ms - last_ms);
            out.number(point.value);
            last_ms = ms;
        }
    }
    return out.take();
}

std::optional<std::vector<fps_monitor::SensorSeries>> unpack_sensors(std::span<const std::byte> bytes) {
    std::vector<fps_monitor::SensorSeries> sensors;
    if (bytes.empty()) {
        return sensors;
    }
    Reader in(bytes);
    if (in.byte() != std::to_integer<std::uint8_t>(layout)) {
        return std::nullopt;
    }
    // A point takes at least one varint byte and its float, 5 bytes: with 20 bytes left, a count
    // above 4 is refused.
    constexpr std::size_t smallest_point = 1 + sizeof(float);
    while (!in.done()) {
        fps_monitor::SensorSeries series;
        // Separate statements fix the order of the reads; they are checked together below.
        auto key = in.text();
        auto unit = in.text();
        const auto average = in.number<double>();
        const auto peak = in.number<double>();
        const auto secs = in.number<double>();
        const auto count = in.varint();
        // A count the bytes left cannot hold is damage, found before anything is reserved.
        if (!key || !unit || !average || !peak || !secs || !count || *count > in.left() / smallest_point) {
            return std::nullopt;
        }
        series.key = std::move(*key);
        series.unit = std::move(*unit);
        series.average = *average;
        series.peak = *peak;
        series.secs = *secs;
        series.points.reserve(static_cast<std::size_t>(*count));
        std::uint64_t ms = 0;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const auto step = in.varint();
            const auto value = in.number<float>();
            if (!step || !value) {
                return std::nullopt;
            }
            // Summed in whole milliseconds and converted each time, so rounding errors do not pile
            // up along the series.
            ms += *step;
            series.points.push_back({static_cast<float>(static_cast<double>(ms) / 1000.0), *value});
        }
        sensors.push_back(std::move(series));
    }
    return sensors;
}

} // namespace lorvane::history
