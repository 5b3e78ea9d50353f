// Serving the built-in page, the same for both web views: an address of the
// program's origin to one response (status, headers, body) that carries the
// content policy and `nosniff` whatever the outcome. A backend only hands the
// response to its engine. Pure; any thread.
#pragma once

#include "shell/assets.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::shell {

struct PageResponse {
    int status = 200;
    std::string reason; // "OK", "Not Found", ...
    // In this order: Content-Type, Content-Security-Policy, X-Content-Type-Options.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // the file's bytes, or the reason it was not served (text/plain)

    // The value of the header `name` (compared without regard to letter case), or "".
    [[nodiscard]] std::string_view header(std::string_view name) const noexcept;
};

// The path of `uri` after its authority, without query or fragment ("" when it has none).
std::string_view request_path(std::string_view uri) noexcept;

// The response to a request for `uri`: the file the serving rule finds,
// inflated (200); 403 when `uri` is not of the program's own origin, 404 when
// the table has no page, 500 when the built-in file is damaged.
PageResponse serve_page(FileTable files, std::string_view content_policy, std::string_view uri);

} // namespace lorvane::shell
