/*
 * Checks, repairs, lower-cases and converts text between UTF-8 and UTF-16, and decodes base64,
 * sharing nothing but constant tables. decode_one is the centre of the UTF-8 side: its callers cut
 * the length it reports off the front of their view and loop until the view is empty, so that
 * length must be at least 1. Code points beyond ASCII are encoded by append_utf8. Ill-formed UTF-8
 * becomes U+FFFD, except in is_valid_utf8, which reports it, while bad base64 is refused with
 * nullopt.
 */
#include "common/text.hpp"

#include "lower_table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace lorvane {
namespace {

constexpr char32_t replacement = 0xFFFD;

struct Decoded {
    char32_t code_point;
    std::size_t length; // bytes consumed; for an ill-formed sequence, its maximal subpart
    // When false, code_point already holds U+FFFD, so a caller that only wants repaired output
    // need not look at this flag.
    bool valid;
};

// What a lead byte announces: how many continuation bytes follow, the bits it
// carries, and the range allowed for the first continuation byte.
struct Lead {
    std::size_t need;
    char32_t bits;
    std::uint8_t lo;
    std::uint8_t hi;
};

// Lead bytes of the well-formed byte table of the Unicode standard (Table 3-7);
// nothing for a byte that cannot start a multi-byte sequence.
std::optional<Lead> classify_lead(std::uint8_t b0) {
    // C0 and C1 are left out: they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        return Lead{1, b0 & 0x1FU, 0x80, 0xBF};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // After E0, a byte below A0 would be an overlong form of a code point under 0x800; after
        // ED, one above 9F would give a surrogate.
        return Lead{2, b0 & 0x0FU, static_cast<std::uint8_t>(b0 == 0xE0 ? 0xA0 : 0x80),
                    static_cast<std::uint8_t>(b0 == 0xED ? 0x9F : 0xBF)};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        // After F0, a byte below 90 would encode a value under 0x10000; after F4, one above 8F
        // would pass 0x10FFFF.
        return Lead{3, b0 & 0x07U, static_cast<std::uint8_t>(b0 == 0xF0 ? 0x90 : 0x80),
                    static_cast<std::uint8_t>(b0 == 0xF4 ? 0x8F : 0xBF)};
    }
    return std::nullopt;
}

// Decodes one sequence at the start of `s` (non-empty) following the
// well-formed byte table of the Unicode standard (Table 3-7).
Decoded decode_one(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(0);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    const std::optional<Lead> lead = classify_lead(b0);
    if (!lead) {
        // A stray continuation byte or impossible lead costs one byte, so decoding resumes at the
        // very next one.
        return {replacement, 1, false};
    }
    char32_t cp = lead->bits;
    for (std::size_t i = 1; i <= lead->need; ++i) {
        if (i >= s.size()) {
            // The text ended inside the sequence: the i bytes seen so far all fitted and count as
            // one error.
            return {replacement, i, false};
        }
        const std::uint8_t b = byte(i);
        const std::uint8_t low = i == 1 ? lead->lo : std::uint8_t{0x80};
        const std::uint8_t high = i == 1 ? lead->hi : std::uint8_t{0xBF};
        if (b < low || b > high) {
            // The offending byte is not consumed, as it may start the next sequence: E2 82 41
            // gives one error of length 2, then 'A'.
            return {replacement, i, false};
        }
        // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3FU);
    }
    return {cp, lead->need + 1, true};
}

std::optional<detail::LowerRow> lower_row(char32_t cp) {
    const std::span<const detail::LowerRow> table = detail::lower_table;
    // The binary search relies on lower_table being sorted by `from` in ascending order.
    const auto it = std::ranges::lower_bound(table, cp, std::ranges::less{}, &detail::LowerRow::from);
    if (it != table.end() && it->from == cp) {
        return *it;
    }
    return std::nullopt;
}

} // namespace

// The value is not range-checked: for well-formed output it must be at most 0x10FFFF and no
// surrogate.
void append_utf8(std::string& out, char32_t code_point) {
    const auto put = [&](std::uint32_t v) { out.push_back(static_cast<char>(static_cast<std::uint8_t>(v))); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        if (static_cast<std::uint8_t>(bytes.front()) < 0x80) {
            bytes.remove_prefix(1);
            continue;
        }
        const Decoded d = decode_one(bytes);
        if (!d.valid) {
            return false;
        }
        bytes.remove_prefix(d.length);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    // U+FFFD takes three bytes and may replace a single one, so the result can outgrow the input;
    // the spare 8 cover four such errors before the string has to grow.
    out.reserve(bytes.size() + 8);
    while (!bytes.empty()) {
        const Decoded d = decode_one(bytes);
        if (d.valid) {
            out.append(bytes.substr(0, d.length));
        } else {
            append_utf8(out, replacement);
        }
        bytes.remove_prefix(d.length);
    }
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Texts of different lengths compare unequal.
    return std::ranges::equal(a, b, [&fold](char x, char y) { return fold(x) == fold(y); });
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const char c = text.front();
        if (static_cast<std::uint8_t>(c) < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            text.remove_prefix(1);
            continue;
        }
        const Decoded d = decode_one(text);
        text.remove_prefix(d.length);
        if (!d.valid) {
            append_utf8(out, replacement);
            continue;
        }
        if (const auto row = lower_row(d.code_point)) {
            append_utf8(out, row->to);
            // Zero marks a mapping to a single code point; otherwise the lower-case form is two,
            // written in this order.
            if (row->to2 != 0) {
                append_utf8(out, row->to2);
            }
        } else {
            append_utf8(out, d.code_point);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00U));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Only this unit is consumed, so whatever follows an unpaired half is examined afresh.
            append_utf8(out, replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: a sequence of one to three bytes gives one unit, four bytes give two,
    // and an error takes at least one byte for its one unit.
    out.reserve(text.size());
    while (!text.empty()) {
        const Decoded d = decode_one(text);
        text.remove_prefix(d.length);
        if (d.code_point >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((d.code_point - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((d.code_point - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(d.code_point));
        }
    }
    return out;
}

std::string_view last_path_component(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    // A path that ends in a separator gives an empty view. The result points into the caller's
    // text and must not outlive it.
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

namespace {

// Each sign's six bits; 64 for a byte that is no sign.
constexpr std::array<std::uint8_t, 256> base64_values = [] {
    std::array<std::uint8_t, 256> values{};
    // Six bits reach 63 at most, so 64 cannot clash with a sign's value.
    values.fill(64);
    constexpr std::string_view signs = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < signs.size(); ++i) {
        values[static_cast<unsigned char>(signs[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}();

} // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    // Empty text passes this check and decodes to an empty string.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Padding only at the very end: one or two '='.
    std::size_t padding = 0;
    if (text.ends_with("==")) {
        padding = 2;
    } else if (text.ends_with('=')) {
        padding = 1;
    }
    // A third '=' stays in `signs`, where the table lookup rejects it.
    const std::string_view signs = text.substr(0, text.size() - padding);
    std::string bytes;
    bytes.reserve(signs.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    std::size_t held = 0; // signs in `group`
    for (const char sign : signs) {
        const std::uint8_t value = base64_values[static_cast<unsigned char>(sign)];
        if (value == 64) {
            return std::nullopt;
        }
        group = (group << 6U) | value;
        if (++held == 4) {
            // "TWFu" has the values 19, 22, 5 and 46, which make 0x4D616E, the bytes of "Man".
            bytes.push_back(static_cast<char>((group >> 16U) & 0xFFU));
            bytes.push_back(static_cast<char>((group >> 8U) & 0xFFU));
            bytes.push_back(static_cast<char>(group & 0xFFU));
            group = 0;
            held = 0;
        }
    }
    // The last group's two or three signs carry one or two bytes.
    if (held == 2) {
        // Twelve bits are held and the low four are dropped: "TQ==" gives 0x4D0, so 0x4D, 'M'. A
        // single leftover sign cannot occur, because the length is a multiple of four and at most
        // two '=' were removed.
        bytes.push_back(static_cast<char>((group >> 4U) & 0xFFU));
    } else if (held == 3) {
        // Eighteen bits are held: two bytes and two low bits that are dropped.
        bytes.push_back(static_cast<char>((group >> 10U) & 0xFFU));
        bytes.push_back(static_cast<char>((group >> 2U) & 0xFFU));
    }
    return bytes;
}

} // namespace lorvane
