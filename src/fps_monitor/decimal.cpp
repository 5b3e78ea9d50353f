#include "fps_monitor/decimal.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace lorvane::fps_monitor {
namespace {

// Up to 15 digits a mantissa converts to a double exactly, and 10^k is exact
// for k <= 22, so one division gives the correctly rounded value.
constexpr std::size_t exact_digits = 15;
constexpr std::array<double, exact_digits + 1> powers_of_ten = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
};

std::optional<double> general_number(std::string_view field) {
    if (field.starts_with('+')) {
        field.remove_prefix(1); // from_chars takes no plus sign
    }
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc{} || end != field.data() + field.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<double> decimal_number(std::string_view field) {
    std::uint64_t mantissa = 0; // wraps past 19 digits, but those go to from_chars below
    std::size_t point = field.size();
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto digit = static_cast<unsigned>(field[i] - '0');
        if (digit < 10) {
            mantissa = mantissa * 10 + digit;
        } else if (field[i] == '.' && point == field.size()) {
            point = i;
        } else {
            return general_number(field);
        }
    }
    const std::size_t scale = point == field.size() ? 0 : field.size() - point - 1;
    const std::size_t digits = field.size() - (point == field.size() ? 0 : 1);
    if (digits == 0) {
        return std::nullopt;
    }
    if (digits > exact_digits) {
        return general_number(field);
    }
    return static_cast<double>(mantissa) /
           powers_of_ten[scale]; // NOLINT(cppcoreguidelines-pro-bounds-constant-array-index): scale <= digits
}

} // namespace lorvane::fps_monitor
