/*
 * Turns raw processor facts into the CpuInfo record and its JSON form. The brand text, whether
 * from CPUID bytes or from the operating system, is cleaned in make_cpu_info, which also fills in
 * values the platform could not supply. Nothing is kept between calls.
 */
#include "hardware/cpu.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>

namespace lorvane::hardware {
namespace {

// The code points with the Unicode White_Space property, UTF-8 encoded.
constexpr std::array<std::string_view, 25> white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// The result is a view into the argument's storage, which must outlive it. Whole encoded
// characters are compared, so valid UTF-8 is not cut inside a character.
std::string_view trim_unicode_space(std::string_view text) {
    const auto strip = [&](auto matches, auto drop) {
        // Passes repeat until one removes nothing, because dropping one kind of space can expose
        // another that was already tested in this pass.
        for (bool again = true; again;) {
            again = false;
            for (const std::string_view ws : white_space) {
                if (matches(ws)) {
                    drop(ws.size());
                    again = true;
                }
            }
        }
    };
    strip([&](std::string_view ws) { return text.starts_with(ws); }, [&](std::size_t n) { text.remove_prefix(n); });
    strip([&](std::string_view ws) { return text.ends_with(ws); }, [&](std::size_t n) { text.remove_suffix(n); });
    return text;
}

// `from` must not be empty, or the search would match at 0 forever without consuming text.
// Replaced text is not searched again, so turning double spaces into single ones leaves two of
// four.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
        out.append(text.substr(0, at)).append(to);
        text.remove_prefix(at + from.size());
    }
    return out.append(text);
}

} // namespace

std::string clean_cpu_name(std::string_view brand) {
    std::string text = replace_all(brand, "(R)", "");
    text = replace_all(text, "(TM)", "");
    // After the marks, since removing one that stands between spaces leaves a double space: "A
    // (TM) B" becomes "A  B" and then "A B".
    text = replace_all(text, "  ", " ");
    std::string_view name = trim_unicode_space(text);
    // "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz" ends as "Intel Core i7-9700K CPU".
    if (const auto at = name.find(" @ "); at != std::string_view::npos) {
        name = trim_unicode_space(name.substr(0, at));
    }
    return std::string(name);
}

CpuInfo make_cpu_info(const CpuFacts& facts) {
    const std::uint64_t n = facts.logical_processors;
    // Without a processor count the brand and clock are ignored too, and only a known core count
    // is kept.
    if (n == 0) {
        return {"Unknown CPU", facts.physical_cores.value_or(0), 0, 0.0, 0.0, std::string(build_arch)};
    }
    const double ghz = static_cast<double>(facts.current_mhz) / 1000.0;
    // An unknown core count is taken as half the threads, so 16 threads give 8 cores. The one
    // measured clock fills both the base and the current field.
    return {clean_cpu_name(facts.brand), facts.physical_cores.value_or(n / 2), n, ghz, ghz, std::string(build_arch)};
}

std::string brand_from_cpuid_bytes(std::span<const char, 48> bytes) {
    // Without a NUL, find returns the end and all 48 bytes are used.
    const auto end = std::ranges::find(bytes, '\0');
    const std::string_view text(bytes.data(), static_cast<std::size_t>(end - bytes.begin()));
    return is_valid_utf8(text) ? std::string(text) : std::string();
}

Json to_json(const CpuInfo& cpu) {
    return Json{{"name", cpu.name},
                {"cores", cpu.cores},
                {"threads", cpu.threads},
                {"base_clock_ghz", cpu.base_clock_ghz},
                {"current_clock_ghz", cpu.current_clock_ghz},
                {"arch", cpu.arch}};
}

} // namespace lorvane::hardware
