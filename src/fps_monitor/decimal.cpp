#include "fps_monitor/decimal.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Commas are searched a block at a time, one bit per byte of the block in the
// mask: sixteen bytes with SSE2 (every x86-64), eight by the word trick elsewhere.
#ifdef __SSE2__
constexpr std::size_t block_size = 16;
std::uint32_t comma_mask(std::string_view row, std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + at));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))));
}
#else
constexpr std::size_t block_size = word_size;
std::uint32_t comma_mask(std::string_view row, std::size_t at) {
    // Each byte's 0x80 bit gathered into the top byte, the first byte lowest.
    return static_cast<std::uint32_t>((comma_bytes(word_at(row, at)) * 0x0002'0408'1020'4081ULL) >> 56);
}
#endif

// Where the first comma at or after `from` is; the row's size when none is.
std::size_t next_comma(std::string_view row, std::size_t from) {
    for (; from + block_size <= row.size(); from += block_size) {
        if (const std::uint32_t commas = comma_mask(row, from); commas != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(commas));
        }
    }
    while (from < row.size() && row[from] != ',') {
        ++from;
    }
    return from;
}

// One 0x80 bit in each byte of `word` that is not an ASCII digit; exact, as above.
std::uint64_t non_digit_bytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7F7F'7F7F'7F7F'7F7FULL;
    const std::uint64_t x = word ^ 0x3030'3030'3030'3030ULL;                         // a digit is now 0..9
    return (((x & low7) + 0x7676'7676'7676'7676ULL) | x) & 0x8080'8080'8080'8080ULL; // 10 and up set bit 7
}

// How many digits the word starts with (8 when all are).
std::size_t leading_digits(std::uint64_t word) {
    return static_cast<std::size_t>(std::countr_zero(non_digit_bytes(word))) / 8;
}

// The value of the word's first `count` (1 to 8) digits: they are moved to the word's top,
// the bytes below read as leading zeros, and pairs, quads and halves are joined.
std::uint64_t digits_value(std::uint64_t word, std::size_t count) {
    std::uint64_t v = (word << (8 * (word_size - count))) & 0x0F0F'0F0F'0F0F'0F0FULL;
    v = (v * 10) + (v >> 8);
    v = (((v & 0x0000'00FF'0000'00FFULL) * 0x000F'4240'0000'0064ULL) +
         (((v >> 16) & 0x0000'00FF'0000'00FFULL) * 0x0000'2710'0000'0001ULL)) >>
        32;
    return v;
}

constexpr std::array<std::uint64_t, word_size + 1> integer_powers_of_ten = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000,
};

} // namespace

std::optional<double> decimal_number(std::string_view row, std::string_view field) {
    const auto at = static_cast<std::size_t>(field.data() - row.data());
    // Up to eight digits, a point and up to eight more, each part read as one word;
    // anything else, or a field too near the row's end, goes the general way.
    if (at + word_size > row.size()) {
        return decimal_number(field);
    }
    const std::uint64_t whole_word = word_at(row, at);
    const std::size_t whole = leading_digits(whole_word);
    if (whole >= field.size()) {
        if (whole != field.size() || whole == 0 || whole == word_size) {
            return decimal_number(field);
        }
        return static_cast<double>(digits_value(whole_word, whole));
    }
    const std::size_t scale = field.size() - whole - 1;
    const std::size_t fraction_at = at + whole + 1;
    if (whole == word_size || field[whole] != '.' || scale == 0 || scale >= word_size ||
        fraction_at + word_size > row.size()) {
        return decimal_number(field);
    }
    const std::uint64_t fraction_word = word_at(row, fraction_at);
    if (leading_digits(fraction_word) < scale) {
        return decimal_number(field);
    }
    const std::uint64_t whole_value = whole == 0 ? 0 : digits_value(whole_word, whole);
    const std::uint64_t mantissa =
        (whole_value * integer_powers_of_ten[scale]) + // NOLINT(cppcoreguidelines-pro-bounds-constant-array-index)
        digits_value(fraction_word, scale);
    // At most 15 digits: exact as a double, and one division rounds correctly.
    return static_cast<double>(mantissa) /
           powers_of_ten[scale]; // NOLINT(cppcoreguidelines-pro-bounds-constant-array-index): scale < 8
}

std::optional<std::string_view> field_at(std::string_view row, std::size_t index) {
    std::size_t at = 0;
    // A block's commas are passed one by one (no popcount instruction in the base x86-64 set)
    // until the one before the wanted field.
    for (; index > 0 && at + block_size <= row.size(); at += block_size) {
        std::uint32_t commas = comma_mask(row, at);
        for (; commas != 0 && index > 1; --index) {
            commas &= commas - 1;
        }
        if (commas != 0) {
            at += static_cast<std::size_t>(std::countr_zero(commas)) + 1;
            index = 0;
            break;
        }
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
