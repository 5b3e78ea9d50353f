#include "fps_monitor/decimal.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// A row is read eight bytes at a time: its fields are short, and a byte loop
// or a memchr call per field cost more than the fields themselves.
static_assert(std::endian::native == std::endian::little, "the first byte is the word's lowest");
constexpr std::size_t word_size = sizeof(std::uint64_t);

std::uint64_t word_at(std::string_view row, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, row.data() + at, word_size);
    return word;
}

// One 0x80 bit in each byte of `word` that is a comma. Exact: unlike the
// shorter has-zero-byte trick, no carry crosses from one byte to the next.
std::uint64_t comma_bytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7F7F'7F7F'7F7F'7F7FULL;
    const std::uint64_t x = word ^ 0x2C2C'2C2C'2C2C'2C2CULL; // a zero byte where the comma was
    return ~(((x & low7) + low7) | x | low7);
}

std::size_t count_bytes(std::uint64_t marks) {
    return static_cast<std::size_t>(((marks >> 7) * 0x0101'0101'0101'0101ULL) >> 56);
}

// Where the first comma at or after `from` is; the row's size when none is.
std::size_t next_comma(std::string_view row, std::size_t from) {
    for (; from + word_size <= row.size(); from += word_size) {
        if (const std::uint64_t commas = comma_bytes(word_at(row, from)); commas != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(commas)) / 8;
        }
    }
    while (from < row.size() && row[from] != ',') {
        ++from;
    }
    return from;
}

} // namespace

std::optional<std::string_view> field_at(std::string_view row, std::size_t index) {
    std::size_t at = 0;
    // Whole words of commas are counted and passed; the word holding the one wanted is searched.
    for (; index > 0 && at + word_size <= row.size(); at += word_size) {
        std::uint64_t commas = comma_bytes(word_at(row, at));
        if (const std::size_t count = count_bytes(commas); count < index) {
            index -= count;
            continue;
        }
        for (; index > 1; --index) {
            commas &= commas - 1;
        }
        at += static_cast<std::size_t>(std::countr_zero(commas)) / 8 + 1;
        index = 0;
        break;
    }
    for (; index > 0 && at < row.size(); ++at) {
        index -= row[at] == ',' ? 1U : 0U;
    }
    if (index > 0) {
        return std::nullopt;
    }
    return row.substr(at, next_comma(row, at) - at);
}

std::string_view last_field(std::string_view row) {
    std::size_t end = row.size();
    for (; end >= word_size; end -= word_size) {
        if (const std::uint64_t commas = comma_bytes(word_at(row, end - word_size)); commas != 0) {
            return row.substr(end - word_size + static_cast<std::size_t>(63 - std::countl_zero(commas)) / 8 + 1);
        }
    }
    while (end > 0 && row[end - 1] != ',') {
        --end;
    }
    return row.substr(end);
}

std::optional<double> decimal_number(std::string_view field) {
    // Digits, then maybe a point and more digits: read as one whole number and a scale.
    std::uint64_t mantissa = 0; // wraps past 19 digits, but those go to from_chars below
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        for (unsigned digit = 0; at < field.size() && (digit = static_cast<unsigned>(field[at] - '0')) < 10; ++at) {
            mantissa = mantissa * 10 + digit;
        }
        return at - from;
    };
    const std::size_t whole = digits();
    std::size_t scale = 0;
    if (at < field.size() && field[at] == '.') {
        ++at;
        scale = digits();
    }
    if (at != field.size()) {
        return general_number(field);
    }
    if (whole + scale == 0) {
        return std::nullopt;
    }
    if (whole + scale > exact_digits) {
        return general_number(field);
    }
    return static_cast<double>(mantissa) /
           powers_of_ten[scale]; // NOLINT(cppcoreguidelines-pro-bounds-constant-array-index): scale <= digits
}

} // namespace lorvane::fps_monitor
