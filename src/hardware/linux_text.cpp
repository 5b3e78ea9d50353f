/*
 * Turns kernel text into numbers and strings without opening files: small helpers trim, split and
 * convert, and the public parsers combine them. Number conversion is strict, so stray characters
 * give no value rather than a partial one. The helpers pass around views into the caller's text,
 * which must therefore outlive the view that first_line returns.
 */
#include "hardware/linux_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace lorvane::hardware {
namespace {

constexpr std::string_view blanks = " \t\r\n";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Calls `each` with every line of `text`, without its line feed.
template <typename F> void for_each_line(std::string_view text, F each) {
    // Text after the last line feed still counts as a line, while a final line feed adds no empty
    // one.
    while (!text.empty()) {
        const auto end = text.find('\n');
        each(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
}

template <typename T> std::optional<T> parse_whole(std::string_view text, int base = 10) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first character it cannot use, so the end position is
    // checked too: "12x" fails here instead of giving 12. Leading blanks and a plus sign fail as
    // well.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The prefix of `text` up to `stop` (or all of it), consumed from `text`.
std::string_view take_until(std::string_view& text, char stop) {
    const auto at = text.find(stop);
    const std::string_view head = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    return head;
}

} // namespace

std::string_view first_line(std::string_view text) {
    return trim(take_until(text, '\n'));
}

std::optional<std::uint64_t> count_cpu_list(std::string_view text) {
    text = trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    // A single number is a range with equal ends, so "0-3,6" adds 4 and then 1, giving 5. A
    // reversed range or an empty item between two commas rejects the whole list.
    std::uint64_t count = 0;
    while (!text.empty()) {
        const std::string_view item = take_until(text, ',');
        const auto dash = item.find('-');
        const auto low = parse_whole<std::uint64_t>(item.substr(0, dash));
        const auto high = dash == std::string_view::npos ? low : parse_whole<std::uint64_t>(item.substr(dash + 1));
        if (!low || !high || *high < *low) {
            return std::nullopt;
        }
        count += *high - *low + 1;
    }
    return count;
}

std::optional<std::string> cpuinfo_field(std::string_view cpuinfo, std::string_view key) {
    std::optional<std::string> found;
    for_each_line(cpuinfo, [&](std::string_view line) {
        const auto colon = line.find(':');
        // The whole trimmed key must match, so "model" does not pick up "model name". Once a value
        // is found, the same key in later processor blocks is ignored. Only the first colon
        // splits, so the value may contain more.
        if (!found && colon != std::string_view::npos && trim(line.substr(0, colon)) == key) {
            found = std::string(trim(line.substr(colon + 1)));
        }
    });
    return found;
}

std::uint64_t count_cpuinfo_processors(std::string_view cpuinfo) {
    std::uint64_t count = 0;
    for_each_line(cpuinfo, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && trim(line.substr(0, colon)) == "processor") {
            ++count;
        }
    });
    return count;
}

std::optional<std::uint32_t> parse_mhz(std::string_view text) {
    text = trim(text);
    double mhz = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mhz);
    // The negated comparison also turns away NaN, which fails every ordering test. The upper bound
    // turns away infinity and keeps the rounded value within 32 bits.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(mhz >= 0.0) ||
        mhz >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::lround(mhz));
}

std::optional<MemoryFacts> parse_meminfo(std::string_view meminfo) {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    for_each_line(meminfo, [&](std::string_view line) {
        std::string_view rest = line;
        const std::string_view key = take_until(rest, ':');
        rest = trim(rest);
        if (!rest.ends_with(" kB")) {
            return;
        }
        const auto kib = parse_whole<std::uint64_t>(trim(rest.substr(0, rest.size() - 3)));
        // Checked before multiplying, because the product could wrap; 16384 kB becomes 16777216
        // bytes. A line skipped here leaves its figure unset, so a later well-formed line with
        // that key can still supply it.
        if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / 1024) {
            return;
        }
        if (key == "MemTotal" && !total) {
            total = *kib * 1024;
        } else if (key == "MemAvailable" && !available) {
            available = *kib * 1024;
        }
    });
    if (!total || !available) {
        return std::nullopt;
    }
    return MemoryFacts{*total, *available};
}

std::optional<std::uint64_t> parse_sysfs_number(std::string_view text) {
    text = trim(text);
    if (text.starts_with("0x") || text.starts_with("0X")) {
        // from_chars accepts no prefix in base 16, so it is cut off first: "0x10" gives 16.
        return parse_whole<std::uint64_t>(text.substr(2), 16);
    }
    return parse_whole<std::uint64_t>(text);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_mode_line(std::string_view modes) {
    std::string_view line = first_line(modes);
    const auto h = parse_whole<std::uint32_t>(take_until(line, 'x'));
    // Ignores a suffix after the height, so "1920x1080i" gives 1080. Without an "x" nothing is
    // left for the height and the result is nullopt.
    const auto digits = line.find_first_not_of("0123456789");
    const auto v = parse_whole<std::uint32_t>(line.substr(0, digits));
    if (!h || !v) {
        return std::nullopt;
    }
    return std::pair{*h, *v};
}

} // namespace lorvane::hardware
