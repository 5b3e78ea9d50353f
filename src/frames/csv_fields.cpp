#include "frames/csv_fields.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lorvane::fps_monitor {
namespace {

// Up to 15 digits a mantissa converts to a double exactly, and 10^k is exact
// for k <= 22, so one division gives the correctly rounded value.
constexpr std::size_t exact_digits = 15;
// NaN stands for "not such a number" on the quick paths (see decimal_or_nan).
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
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

// One 0x80 bit in each byte of `word` that is `byte`. Exact: unlike the
// shorter has-zero-byte trick, no carry crosses from one byte to the next.
std::uint64_t matching_bytes(std::uint64_t word, char byte) {
    constexpr std::uint64_t low7 = 0x7F7F'7F7F'7F7F'7F7FULL;
    const std::uint64_t x = word ^ (0x0101'0101'0101'0101ULL * static_cast<unsigned char>(byte)); // zero where it was
    return ~(((x & low7) + low7) | x | low7);
}

std::uint64_t comma_bytes(std::uint64_t word) {
    return matching_bytes(word, ',');
}

// Bytes are searched a block at a time, one bit per byte of the block in the
// mask: sixteen bytes with SSE2 (every x86-64), eight by the word trick elsewhere.
#ifdef __SSE2__
constexpr std::size_t block_size = 16;
std::uint32_t byte_mask(std::string_view text, std::size_t at, char byte) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))));
}
#else
constexpr std::size_t block_size = word_size;
std::uint32_t byte_mask(std::string_view text, std::size_t at, char byte) {
    // Each byte's 0x80 bit gathered into the top byte, the first byte lowest.
    return static_cast<std::uint32_t>((matching_bytes(word_at(text, at), byte) * 0x0002'0408'1020'4081ULL) >> 56);
}
#endif

std::uint32_t comma_mask(std::string_view row, std::size_t at) {
    return byte_mask(row, at, ',');
}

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

// A plain decimal's digits as one whole number, and how many of them follow the point.
struct Digits {
    std::uint64_t mantissa = 0;
    std::size_t scale = 0;
    bool plain = false;
};

// A field of `length` (up to eight) bytes at the start of `word`: digits with at most one
// point among or before them, the point taken out. Not plain for any other form, which the
// general reader then judges.
Digits short_digits(std::uint64_t word, std::size_t length) {
    const std::uint64_t field_bytes = length == word_size ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
    const std::uint64_t points = matching_bytes(word, '.') & field_bytes;
    if (points == 0) {
        if (length == 0 || (non_digit_bytes(word) & field_bytes) != 0) {
            return {};
        }
        return {.mantissa = digits_value(word, length), .scale = 0, .plain = true};
    }
    const std::size_t point = static_cast<std::size_t>(std::countr_zero(points)) / 8;
    const std::size_t digits = length - 1;
    const std::size_t scale = digits - point;
    if (scale == 0) {
        return {};
    }
    const std::uint64_t before_point = (std::uint64_t{1} << (8 * point)) - 1;
    const std::uint64_t joined = (word & before_point) | ((word >> 8) & ~before_point);
    // A second point, or any other byte, is not a digit.
    if ((non_digit_bytes(joined) & ((std::uint64_t{1} << (8 * digits)) - 1)) != 0) {
        return {};
    }
    return {.mantissa = digits_value(joined, digits), .scale = scale, .plain = true};
}

// Longer fields: up to eight digits, a point and up to eight more, each part read as
// one word; anything else, or a field too near the row's end, goes the general way.
// Apart, so that the short path's call stays light.
[[gnu::noinline]] Digits long_digits(std::string_view row, std::string_view field, std::size_t at) {
    if (at + word_size > row.size()) {
        return {};
    }
    const std::uint64_t whole_word = word_at(row, at);
    const std::size_t whole = leading_digits(whole_word);
    const std::size_t scale = field.size() - whole - 1;
    const std::size_t fraction_at = at + whole + 1;
    if (whole >= field.size() || whole == word_size || field[whole] != '.' || scale >= word_size ||
        fraction_at + word_size > row.size()) {
        return {};
    }
    const std::uint64_t fraction_word = word_at(row, fraction_at);
    if (leading_digits(fraction_word) < scale) {
        return {};
    }
    const std::uint64_t whole_value = whole == 0 ? 0 : digits_value(whole_word, whole);
    return {.mantissa = (whole_value * integer_powers_of_ten[scale]) + // NOLINT(*-constant-array-index): scale < 8
                        digits_value(fraction_word, scale),
            .scale = scale,
            .plain = true};
}

// A line of a larger buffer and, in it, one field.
struct LineField {
    std::size_t length; // up to the line feed, which follows
    std::string_view field;
};

// The first line of `text` and its field at `index`, found in one pass a block at a
// time. nullopt when the line has no such field, or when its line feed is not found
// before the last block of `text`, whose bytes a block would overrun.
std::optional<LineField> next_line_field(std::string_view text, std::size_t index) {
    constexpr std::size_t none = std::string_view::npos;
    std::size_t field_start = index == 0 ? 0 : none;
    std::size_t field_end = none;
    std::size_t at = 0;
    // The field first: its commas are nearly always in the first block or two.
    for (; field_end == none && at + block_size <= text.size(); at += block_size) {
        const std::uint32_t newlines = byte_mask(text, at, '\n');
        const std::uint32_t before_newline = (newlines & (0U - newlines)) - 1U; // every bit when there is none
        for (std::uint32_t commas = byte_mask(text, at, ',') & before_newline; commas != 0 && field_end == none;
             commas &= commas - 1) {
            const std::size_t comma = at + static_cast<std::size_t>(std::countr_zero(commas));
            if (field_start != none) {
                field_end = comma;
            } else if (--index == 0) {
                field_start = comma + 1;
            }
        }
        if (newlines != 0) {
            const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(newlines));
            if (field_start == none) {
                return std::nullopt;
            }
            field_end = std::min(field_end, end);
            return LineField{.length = end, .field = text.substr(field_start, field_end - field_start)};
        }
    }
    // Then the line's end, in the blocks after the one that held the field's end.
    for (; at + block_size <= text.size(); at += block_size) {
        if (const std::uint32_t newlines = byte_mask(text, at, '\n'); newlines != 0) {
            return LineField{.length = at + static_cast<std::size_t>(std::countr_zero(newlines)),
                             .field = text.substr(field_start, field_end - field_start)};
        }
    }
    return std::nullopt;
}

// decimal_or_nan, kept where the row reader inlines it.
double plain_decimal(std::string_view row, std::string_view field) {
    const auto at = static_cast<std::size_t>(field.data() - row.data());
    const Digits digits = field.size() <= word_size && at + word_size <= row.size()
                              ? short_digits(word_at(row, at), field.size())
                              : long_digits(row, field, at);
    if (!digits.plain) {
        return decimal_number(field).value_or(not_a_number);
    }
    // At most 15 digits: exact as a double, and one division rounds correctly.
    return static_cast<double>(digits.mantissa) /
           powers_of_ten[digits.scale]; // NOLINT(cppcoreguidelines-pro-bounds-constant-array-index): scale < 8
}

} // namespace

double decimal_or_nan(std::string_view row, std::string_view field) {
    return plain_decimal(row, field);
}

PlainRows read_plain_rows(std::string_view text, std::size_t index, std::size_t max_length,
                          std::vector<float>& values) {
    PlainRows rows;
    while (rows.length < text.size()) {
        const std::string_view rest = text.substr(rows.length);
        if (static_cast<unsigned char>(rest.front() - '0') > 9) {
            break;
        }
        const auto line = next_line_field(rest, index);
        if (!line || line->length > max_length || rest[line->length - 1] == '\r') {
            break;
        }
        const double value = plain_decimal(rest, line->field);
        if (!(value > 0) || !std::isfinite(static_cast<float>(value))) {
            break;
        }
        values.push_back(static_cast<float>(value));
        rows.last = rest.substr(0, line->length);
        rows.length += line->length + 1;
    }
    return rows;
}

std::optional<double> decimal_number(std::string_view row, std::string_view field) {
    const double value = decimal_or_nan(row, field);
    return std::isnan(value) ? std::nullopt : std::optional(value);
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

void split_fields(std::string_view line, std::size_t limit, std::vector<std::string_view>& fields) {
    fields.clear();
    while (fields.size() + 1 < limit) {
        const void* comma = std::memchr(line.data(), ',', line.size());
        if (comma == nullptr) {
            break;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(comma) - line.data());
        fields.push_back(line.substr(0, length));
        line.remove_prefix(length + 1);
    }
    fields.push_back(line);
}

std::optional<std::size_t> column_named(const std::vector<std::string_view>& fields, std::string_view name) {
    const auto it = std::ranges::find(fields, name);
    return it == fields.end() ? std::nullopt : std::optional(static_cast<std::size_t>(it - fields.begin()));
}

} // namespace lorvane::fps_monitor
