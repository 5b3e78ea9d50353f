// Reading the numbers of a log row quickly: plain decimals ("4867",
// "5.16947") without from_chars, which dominates a row's cost; anything else
// (signs, exponents, long mantissas) through from_chars. And finding a row's
// fields without a call per field. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lorvane::fps_monitor {

// A finite number filling the whole field; nullopt for text, blanks, "nan", "inf".
std::optional<double> decimal_number(std::string_view field);

// The same for a field that lies inside `row`: the row's bytes after the field may be
// read (never past the row), so a plain decimal is read eight digits at a time.
std::optional<double> decimal_number(std::string_view row, std::string_view field);

// The field at `index` of a comma-separated row; nullopt when the row is shorter.
std::optional<std::string_view> field_at(std::string_view row, std::size_t index);

// The row's last field (the whole row when it has no comma).
std::string_view last_field(std::string_view row);

} // namespace lorvane::fps_monitor
