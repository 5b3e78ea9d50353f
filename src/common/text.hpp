// Text helpers shared by every module: UTF-8 checking and repair, Unicode
// lower-casing of process and executable names. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD
// (maximal-subpart rule, so one bad byte costs one replacement character).
std::string to_utf8_lossy(std::string_view bytes);

// Unicode lower-case mapping of UTF-8 text; ill-formed input is repaired first.
std::string to_lower(std::string_view text);

// Equal when compared with A-Z folded to a-z and every other byte as it is:
// for names that are ASCII by definition (URI schemes and hosts, CSV headers).
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept;

// Code point to UTF-8, appended to out.
void append_utf8(std::string& out, char32_t code_point);

// UTF-16 (as Windows gives text) to UTF-8, unpaired surrogates as U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; ill-formed input is repaired first.
std::u16string utf8_to_utf16(std::string_view text);

// Standard base64 (RFC 4648, padded) to bytes; nullopt for any other text.
std::optional<std::string> decode_base64(std::string_view text);

// The part after the last '/' or '\' (the whole text when there is none).
std::string_view last_path_component(std::string_view path);

} // namespace lorvane
