#include "common/log.hpp"
#include "shell/origin.hpp"
#include "shell/page_server.hpp"
#include "shell/webkitgtk/state.hpp"

#include <memory>

namespace lorvane::shell {
namespace {

// Serves the built-in page files under lorvane://localhost/: the portable
// response, handed to the engine as it is.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& state = *static_cast<AppState*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    PageResponse page = serve_page(state.context.files, state.context.content_policy, uri);
    if (page.status != 200) {
        log::get(log::root).warn("{} not served ({}): {}", uri, page.status, page.body);
    }
    const auto size = static_cast<gint64>(page.body.size());
    // The bytes own the page text; GLib hands it back to be freed.
    auto owned = std::make_unique<std::string>(std::move(page.body));
    const std::string& text = *owned;
    g_autoptr(GBytes) body = g_bytes_new_with_free_func(
        text.data(), text.size(),
        [](gpointer p) { const std::unique_ptr<std::string> freed(static_cast<std::string*>(p)); }, owned.release());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
    const std::string type(page.header("Content-Type"));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), page.reason.c_str());
    // Headers given replace the response's own, the type among them (or a
    // style sheet is refused under nosniff): all of them go in.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : page.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

} // namespace

WebKitWebContext* make_web_context(AppState& state) {
    WebKitWebContext* context = webkit_web_context_new();
    // Must be set before the first web process starts.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string name(scheme);
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request, &state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    enable_automation(context, state);
    return context;
}

} // namespace lorvane::shell
