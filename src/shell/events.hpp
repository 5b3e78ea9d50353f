// Events from the back end to the page: the script that hands one event to
// the page's listeners (the bridge client's `listen`). Pure; any thread.
#pragma once

#include "common/json.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace lorvane::shell {

// Event names use letters, digits and "-", "/", ":", "_"; never empty.
bool is_valid_event_name(std::string_view name) noexcept;

// The script that delivers `payload` to the listeners of `name`; it does
// nothing on a page without the bridge client. An error for a bad name or a
// payload that cannot be written as JSON.
[[nodiscard]] std::expected<std::string, std::string> event_script(std::string_view name, const Json& payload);

} // namespace lorvane::shell
