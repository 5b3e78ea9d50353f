// Reading the numbers of a log row quickly: plain decimals ("4867",
// "5.16947") without from_chars, which dominates a row's cost; anything else
// (signs, exponents, long mantissas) through from_chars. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace lorvane::fps_monitor {

// A finite number filling the whole field; nullopt for text, blanks, "nan", "inf".
std::optional<double> decimal_number(std::string_view field);

} // namespace lorvane::fps_monitor
