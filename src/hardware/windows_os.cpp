/*
 * Turns raw registry and system values into the pieces of the Windows description and joins them.
 * The build text is parsed to choose the major version, yet it is printed as it was read, so a
 * build that does not parse still shows up in the result.
 */
#include "hardware/windows_os.hpp"

#include "common/text.hpp"

#include <charconv>

namespace lorvane::hardware {
std::string registry_text_to_utf8(std::u16string_view value) {
    // Dropped before converting: a NUL is one code unit in either form.
    while (!value.empty() && value.back() == u'\0') {
        value.remove_suffix(1);
    }
    return utf16_to_utf8(value);
}

std::optional<std::uint32_t> parse_build_number(std::string_view build_text) {
    if (build_text.starts_with('+')) {
        build_text.remove_prefix(1);
    }
    // Checked after the sign is gone, so a lone "+" is refused, as are "19045.1" and a text with
    // spaces.
    if (build_text.empty() || build_text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(build_text.data(), build_text.data() + build_text.size(), value);
    // With only digits left, what can still fail is the range: "4294967295" parses, "4294967296"
    // gives nullopt.
    if (error != std::errc{} || end != build_text.data() + build_text.size()) {
        return std::nullopt;
    }
    return value;
}

std::uint32_t windows_major(std::string_view build_text, const MajorVersionReader& read_major) {
    constexpr std::uint32_t first_windows_11_build = 22000;
    // "22631" returns 11 without calling the reader; "19045" and a text that does not parse both
    // go on to it.
    if (const auto build = parse_build_number(build_text); build && *build >= first_windows_11_build) {
        return 11;
    }
    return read_major().value_or(0);
}

std::string_view windows_arch_text(std::uint16_t processor_architecture) {
    switch (processor_architecture) {
    case 0:
        return "x86";
    case 1:
        return "mips";
    case 2:
        return "alpha";
    case 3:
        return "powerpc";
    case 5:
        return "arm";
    case 6:
        return "ia64";
    case 7:
        return "alpha64";
    case 10:
        return "ia32";
    case 12:
        return "arm64";
    case 13:
        return "arm";
    case 14:
        return "ia32";
    default:
        // Takes every code without a case of its own, among them 9, which is x64.
        return "x86_64";
    }
}

std::string windows_os_text(std::uint32_t major, std::string_view build_text, std::string_view arch_text) {
    return "Windows " + std::to_string(major) + " (" + std::string(build_text) + ") (" + std::string(arch_text) + ")";
}

} // namespace lorvane::hardware
