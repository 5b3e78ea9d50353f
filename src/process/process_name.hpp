// What a capture's process name must be before anything is launched for it:
// text that reaches PresentMon whole (no NUL, which would cut it short) and
// that the answer's JSON can carry (UTF-8). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lorvane::fps_monitor {

// The error text for an unusable name; nullopt for a usable one (an empty name is usable).
std::optional<std::string> process_name_error(std::string_view name);

} // namespace lorvane::fps_monitor
