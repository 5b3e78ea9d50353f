#include "common/log.hpp"
#include "lorvane/page_names.hpp"
#include "shell/webkitgtk/state.hpp"

namespace lorvane::shell {
namespace {

// NUL-terminated for GTK: the generated names are string literals.
constexpr const char* handler_name = page_names::bridge_handler.data();

// One pending call: the page's reply, a main-thread object touched only there.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    std::string text;
};

// The message's own context does not outlive its signal handler: answers
// settled later are made in a context of their own (main thread only).
JSCContext* late_reply_context() {
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): JSC takes the context non-const
    static JSCContext* const context = jsc_context_new();
    return context;
}

void settle(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    g_autoptr(JSCValue) result = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, result);
}

gboolean deliver(gpointer data) {
    const auto& pending = *static_cast<PendingReply*>(data);
    settle(pending.reply, late_reply_context(), pending.text);
    return G_SOURCE_REMOVE;
}

void release(gpointer data) {
    const std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    webkit_script_message_reply_unref(pending->reply);
}

void log_settled(std::string_view name, const Answer& answer) {
    log::get(log::root).debug("bridge call {} settled: {}", name, answer.ok ? "resolved" : "rejected");
}

// The page's invoke. A refusal or a shell operation is answered here; a
// command runs on its lane and its answer is handed back to the main thread
// to settle the promise.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& state = *static_cast<AppState*>(data);
    JSCContext* context = jsc_value_get_context(value);
    g_autofree char* json = jsc_value_to_json(value, 0);
    auto request = parse_message(json != nullptr ? json : "");
    if (!request || !state.bridge) {
        settle(reply, context, reply_text({false, request ? std::string(bridge_not_ready) : request.error()}));
        return TRUE;
    }
    const char* uri = state.view != nullptr ? webkit_web_view_get_uri(state.view) : nullptr;
    const std::string page = uri != nullptr ? uri : "";
    const std::string name = request->name;
    // Owned by the idle source that delivers it (freed by release()); unused
    // (and freed here) when the answer comes at once.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), {}};
    const auto now = state.bridge->call({state.context.window.label, page}, std::move(*request),
                                        [pending, name](const Answer& answer) {
                                            log_settled(name, answer);
                                            pending->text = reply_text(answer);
                                            g_idle_add_full(G_PRIORITY_DEFAULT, deliver, pending, release);
                                        });
    if (now) {
        log_settled(name, *now);
        settle(reply, context, reply_text(*now));
        release(pending);
    }
    return TRUE;
}

} // namespace

void connect_bridge(WebKitUserContentManager* manager, AppState& state) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &state);
}

} // namespace lorvane::shell
