#include "hardware/windows_os.hpp"

#include "common/text.hpp"

#include <charconv>

namespace lorvane::hardware {
namespace {

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::string registry_text_to_utf8(std::u16string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (is_high_surrogate(c) && i + 1 < value.size() && is_low_surrogate(value[i + 1])) {
            append_utf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{value[i + 1]} - 0xDC00));
            ++i;
        } else {
            append_utf8(out, is_high_surrogate(c) || is_low_surrogate(c) ? U'\uFFFD' : char32_t{c});
        }
    }
    while (!out.empty() && out.back() == '\0') {
        out.pop_back();
    }
    return out;
}

std::optional<std::uint32_t> parse_build_number(std::string_view build_text) {
    if (build_text.starts_with('+')) {
        build_text.remove_prefix(1);
    }
    if (build_text.empty() || build_text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(build_text.data(), build_text.data() + build_text.size(), value);
    if (error != std::errc{} || end != build_text.data() + build_text.size()) {
        return std::nullopt;
    }
    return value;
}

std::uint32_t windows_major(std::string_view build_text, const MajorVersionReader& read_major) {
    constexpr std::uint32_t first_windows_11_build = 22000;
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
        return "x86_64";
    }
}

std::string windows_os_text(std::uint32_t major, std::string_view build_text, std::string_view arch_text) {
    return "Windows " + std::to_string(major) + " (" + std::string(build_text) + ") (" + std::string(arch_text) + ")";
}

} // namespace lorvane::hardware
