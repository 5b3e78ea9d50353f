#include "common/log.hpp"
#include "shell/assets.hpp"
#include "shell/origin.hpp"
#include "shell/webkitgtk/state.hpp"

#include <memory>

namespace lorvane::shell {
namespace {

void fail_request(WebKitURISchemeRequest* request, const std::string& message) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
}

// Serves the built-in page files under lorvane://localhost/.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& state = *static_cast<AppState*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_own_origin(uri)) {
        fail_request(request, std::string("not a page of this program: ") + uri);
        return;
    }
    const EmbeddedFile* file = resolve_request(state.context.files, webkit_uri_scheme_request_get_path(request));
    if (file == nullptr) {
        fail_request(request, "the program has no page files");
        return;
    }
    auto bytes = inflate(*file);
    if (!bytes) {
        fail_request(request, bytes.error());
        return;
    }
    const auto size = static_cast<gint64>(bytes->size());
    // The bytes own the page text; GLib hands it back to be freed.
    auto owned = std::make_unique<std::string>(std::move(*bytes));
    const std::string& text = *owned;
    g_autoptr(GBytes) body = g_bytes_new_with_free_func(
        text.data(), text.size(),
        [](gpointer p) { const std::unique_ptr<std::string> freed(static_cast<std::string*>(p)); }, owned.release());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
    const std::string type(content_type(file->path));
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // The page runs only what it was built with: nothing loaded from elsewhere, no injected inline code.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", state.context.content_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // Headers given replace the response's own: the type goes in again, or a
    // style sheet is refused under nosniff.
    soup_message_headers_append(headers, "Content-Type", type.c_str());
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
