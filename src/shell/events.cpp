/*
 * Checks an event's name and writes the one-line script that passes the event to the page's entry
 * function.
 */
#include "shell/events.hpp"

#include "lorvane/page_names.hpp"

#include <algorithm>
#include <cctype>

namespace lorvane::shell {

bool is_valid_event_name(std::string_view name) noexcept {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::expected<std::string, std::string> event_script(std::string_view name, const Json& payload) {
    // Must come before the script is built: the name goes between quotes unescaped, and only this
    // check keeps quotes and backslashes out.
    if (!is_valid_event_name(name)) {
        return std::unexpected("invalid event name: " + std::string(name));
    }
    // JSON text is a JavaScript expression, so the payload goes in as it is.
    auto payload_text = encode_json(payload);
    if (!payload_text) {
        return std::unexpected(payload_text.error());
    }
    const std::string entry(page_names::event_entry);
    // The part before && makes the script do nothing where the entry function is not defined.
    return "window." + entry + "&&window." + entry + "(\"" + std::string(name) + "\"," + *payload_text + ");";
}

} // namespace lorvane::shell
