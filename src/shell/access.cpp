/*
 * Decides by plain name comparison whether a window may call an operation, and supplies the
 * capture history's command names and the refusal text.
 */
#include "shell/access.hpp"

#include <algorithm>

namespace lorvane::shell {

bool is_shell_operation(std::string_view name) noexcept {
    return name.starts_with("core:") || name.starts_with("plugin:");
}

// Names must match exactly, with no wildcards. Several grants for one window add up, and an empty
// list refuses everything.
bool is_allowed(std::span<const Grant> grants, std::string_view window, std::string_view operation) noexcept {
    return std::ranges::any_of(grants, [&](const Grant& grant) {
        return grant.window == window && std::ranges::find(grant.operations, operation) != grant.operations.end();
    });
}

std::vector<std::string> capture_history_operations() {
    return {"list_captures",     "get_capture",          "delete_capture", "export_capture",
            "save_report",       "get_capture_progress", "list_sets",      "get_set",
            "set_pass_excluded", "set_outlier_pct",      "save_set"};
}

std::string not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

} // namespace lorvane::shell
