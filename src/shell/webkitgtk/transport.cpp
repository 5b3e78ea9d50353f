#include "common/log.hpp"
#include "shell/webkitgtk/state.hpp"

namespace lorvane::shell::webkitgtk {
namespace {

constexpr const char* handler_name = "lorvane";

Answer answer_message(const AppState& state, JSCValue* value) {
    g_autofree char* text = jsc_value_to_json(value, 0);
    auto request = parse_message(text != nullptr ? text : "");
    if (!request) {
        return {false, request.error()};
    }
    if (!state.bridge) {
        return {false, "the bridge is not ready"};
    }
    const char* page = state.view != nullptr ? webkit_web_view_get_uri(state.view) : nullptr;
    Answer answer = state.bridge->handle({state.context.window.label, page != nullptr ? page : ""}, *request);
    log::get(log::root).debug("bridge call {} settled: {}", request->name, answer.ok ? "resolved" : "rejected");
    return answer;
}

// The page's invoke: the command runs here, on the main thread, and its answer
// settles the page's promise.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    const std::string text = reply_text(answer_message(*static_cast<AppState*>(data), value));
    g_autoptr(JSCValue) result = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    return TRUE;
}

} // namespace

void connect_bridge(WebKitUserContentManager* manager, AppState& state) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &state);
}

} // namespace lorvane::shell::webkitgtk
