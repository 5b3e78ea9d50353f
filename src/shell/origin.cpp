/*
 * Judges addresses by cutting the text itself into scheme and authority. The own-origin test comes
 * first, so the link rule sees only addresses that are not the program's own.
 */
#include "shell/origin.hpp"

#include "common/text.hpp"
#include "shell/open_rule.hpp"

#include <algorithm>

namespace lorvane::shell {

bool is_own_origin(std::string_view uri) noexcept {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || !equals_ignoring_ascii_case(uri.substr(0, colon), scheme)) {
        return false;
    }
    const auto rest = uri.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return false;
    }
    const auto authority_and_path = rest.substr(2);
    const auto end = std::min(authority_and_path.find_first_of("/?#"), authority_and_path.size());
    return equals_ignoring_ascii_case(authority_and_path.substr(0, end), own_host);
}

NavigationVerdict decide_navigation(std::string_view uri, bool user_link) {
    if (is_own_origin(uri)) {
        return NavigationVerdict::allow;
    }
    return user_link && is_openable_address(uri) ? NavigationVerdict::open_externally : NavigationVerdict::refuse;
}

} // namespace lorvane::shell
