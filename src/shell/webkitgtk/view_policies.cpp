#include "common/log.hpp"
#include "shell/origin.hpp"
#include "shell/webkitgtk/state.hpp"

#include <chrono>

namespace lorvane::shell {
namespace {

bool followed_by_user(WebKitNavigationAction* action) {
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
           webkit_navigation_action_is_user_gesture(action);
}

// Keeps every frame of the window on the program's own origin; a link the
// user clicked that leaves it opens in the desktop's handler, once a click.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto verdict = decide_navigation(uri, followed_by_user(action));
    if (verdict == NavigationVerdict::allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (verdict == NavigationVerdict::open_externally) {
        follow_link(static_cast<AppState*>(data)->open_link, uri);
    } else {
        log::get(log::root).info("navigation to {} refused: not a page of this program", uri);
    }
    return TRUE;
}

// A web process that crashed or ran out of memory leaves a blank window: the
// page is loaded again in a new one (the back end, and a capture under way,
// never stopped). A page that keeps ending is left blank after a few tries,
// rather than looping.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        return;
    }
    auto& state = *static_cast<AppState*>(data);
    const auto now = std::chrono::steady_clock::now();
    constexpr auto window = std::chrono::minutes(1);
    constexpr int most_reloads = 3;
    if (now - state.reloads_since > window) {
        state.reloads_since = now;
        state.reloads = 0;
    }
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed" : "it ran out of memory";
    if (++state.reloads > most_reloads) {
        log::get(log::root).error("the page's web process ended: {}; not loaded again ({} times within a minute)", why,
                                  most_reloads);
        return;
    }
    log::get(log::root).error("the page's web process ended: {}; loading the page again", why);
    webkit_web_view_reload(view);
}

// The engine's hit test: which link, if any, is under the pointer.
void on_mouse_target_changed(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    static_cast<AppState*>(data)->link_clicks.pointer_over(link != nullptr ? std::optional<std::string>(link)
                                                                           : std::nullopt);
}

// GTK input events come from the display, never from the page's scripts. A
// click ends with the release of the primary button.
gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == GDK_BUTTON_PRIMARY) {
        static_cast<AppState*>(data)->link_clicks.clicked(LinkClickGate::Clock::now());
    }
    return FALSE;
}

} // namespace

void connect_view_policies(WebKitWebView* view, AppState& state) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
    g_signal_connect(view, "mouse-target-changed", G_CALLBACK(on_mouse_target_changed), &state);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), &state);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &state);
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return !developer_tools; }),
                     nullptr);
}

std::expected<void, std::string> open_with_desktop(const std::string& address) {
    g_autoptr(GError) error = nullptr;
    // The address travels as one argument to the default handler; no shell sees it.
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        return std::unexpected(error != nullptr ? std::string(error->message) : "no handler for " + address);
    }
    return {};
}

} // namespace lorvane::shell
