/*
 * Turns an address into a finished response through a chain of checks, origin, table lookup and
 * inflation, where a failure ends the chain with its own status. Served files and refusals both
 * pass through one helper that sets the headers, so an error answer carries the same policy as a
 * page.
 */
#include "shell/page_server.hpp"

#include "common/text.hpp"
#include "shell/origin.hpp"

#include <algorithm>

namespace lorvane::shell {
namespace {

PageResponse respond(int status, std::string reason, std::string_view type, std::string_view content_policy,
                     std::string body) {
    PageResponse response{.status = status, .reason = std::move(reason), .headers = {}, .body = std::move(body)};
    // The page runs only what it was built with: nothing loaded from elsewhere,
    // no injected inline code; and no file is read as a type it does not declare.
    response.headers = {{"Content-Type", std::string(type)},
                        {"Content-Security-Policy", std::string(content_policy)},
                        {"X-Content-Type-Options", "nosniff"}};
    return response;
}

// Sent as plain text, so an address quoted in `text` is shown as characters and not parsed as
// markup.
PageResponse refuse(int status, std::string reason, std::string_view content_policy, std::string text) {
    return respond(status, std::move(reason), "text/plain; charset=utf-8", content_policy, std::move(text));
}

} // namespace

std::string_view PageResponse::header(std::string_view name) const noexcept {
    const auto found = std::ranges::find_if(
        headers, [name](const auto& header) { return equals_ignoring_ascii_case(header.first, name); });
    // The view points into this response's own strings: it ends with the response or with a change
    // to its headers.
    return found != headers.end() ? std::string_view(found->second) : std::string_view();
}

std::string_view request_path(std::string_view uri) noexcept {
    const auto authority = uri.find("//");
    const auto start =
        authority == std::string_view::npos ? std::string_view::npos : uri.find_first_of("/?#", authority + 2);
    if (start == std::string_view::npos || uri[start] != '/') {
        return {};
    }
    const auto path = uri.substr(start);
    return path.substr(0, path.find_first_of("?#"));
}

PageResponse serve_page(FileTable files, std::string_view content_policy, std::string_view uri) {
    // Has to come first, because request_path ignores the scheme and host.
    if (!is_own_origin(uri)) {
        return refuse(403, "Forbidden", content_policy, "not a page of this program: " + std::string(uri));
    }
    const EmbeddedFile* file = resolve_request(files, request_path(uri));
    if (file == nullptr) {
        return refuse(404, "Not Found", content_policy, "the program has no page files");
    }
    auto bytes = inflate(*file);
    if (!bytes) {
        return refuse(500, "Internal Server Error", content_policy, std::move(bytes.error()));
    }
    return respond(200, "OK", content_type(file->path), content_policy, std::move(*bytes));
}

} // namespace lorvane::shell
