/*
 * Checks a process name for NUL first, then for valid UTF-8, and returns the text of the first
 * failure.
 */
#include "process/process_name.hpp"

#include "common/text.hpp"

namespace lorvane::fps_monitor {

std::optional<std::string> process_name_error(std::string_view name) {
    if (name.contains('\0')) {
        return "Invalid process name: it contains a NUL character";
    }
    if (!is_valid_utf8(name)) {
        return "Invalid process name: it is not valid UTF-8";
    }
    return std::nullopt;
}

} // namespace lorvane::fps_monitor
