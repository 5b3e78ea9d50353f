// Test builds only: WebDriver (WebKitWebDriver) may drive the window `main`.
#include "shell/webkitgtk/state.hpp"

namespace lorvane::shell {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<AppState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto& state = *static_cast<AppState*>(data);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, state.context.identity.product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

} // namespace

bool automation_controls_views() noexcept {
    return true;
}

void enable_automation(WebKitWebContext* context, AppState& state) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &state);
}

} // namespace lorvane::shell
