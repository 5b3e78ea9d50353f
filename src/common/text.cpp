#include "common/text.hpp"

#include "lower_table.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace lorvane {
namespace {

constexpr char32_t replacement = 0xFFFD;

struct Decoded {
    char32_t code_point;
    std::size_t length; // bytes consumed; for an ill-formed sequence, its maximal subpart
    bool valid;
};

// Decodes one sequence at the start of `s` (non-empty) following the
// well-formed byte table of the Unicode standard (Table 3-7).
Decoded decode_one(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(0);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0Fu;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07u;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {replacement, 1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= s.size()) {
            return {replacement, i, false};
        }
        const std::uint8_t b = byte(i);
        const std::uint8_t low = i == 1 ? lo : std::uint8_t{0x80};
        const std::uint8_t high = i == 1 ? hi : std::uint8_t{0xBF};
        if (b < low || b > high) {
            return {replacement, i, false};
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return {cp, need + 1, true};
}

std::optional<detail::LowerRow> lower_row(char32_t cp) {
    const auto& table = detail::lower_table;
    const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                     [](const detail::LowerRow& row, char32_t key) { return row.from < key; });
    if (it != table.end() && it->from == cp) {
        return *it;
    }
    return std::nullopt;
}

} // namespace

void append_utf8(std::string& out, char32_t cp) {
    const auto put = [&](std::uint32_t v) { out.push_back(static_cast<char>(static_cast<std::uint8_t>(v))); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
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
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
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
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

} // namespace lorvane
