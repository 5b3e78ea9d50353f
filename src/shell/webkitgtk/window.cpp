/*
 * Builds the GTK window with its web view and starts the page. open_main_window first makes the
 * settings and the content manager, which the view takes at construction, then puts the view in a
 * new window and connects the signal handlers before the first load. The handlers, the bridge's
 * among them, keep the address of the AppState, so it must outlive the window. state.window and
 * state.view are plain pointers, set here and cleared when the window is destroyed.
 */
#include "common/log.hpp"
#include "shell/origin.hpp"
#include "shell/webkitgtk/state.hpp"

namespace lorvane::shell {
namespace {

// An icon whose buffer is not exactly width * height * 4 bytes is skipped, as the pixbuf trusts
// these sizes: 32 by 32 needs 4096 bytes.
void set_icon(GtkWindow* window, const WindowIcon& icon) {
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
        return;
    }
    // Borrows the pixels without a copy, so the icon's buffer has to outlive the pixbuf that the
    // window keeps.
    g_autoptr(GBytes) bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    g_autoptr(GdkPixbuf) pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(window, pixbuf);
}

GtkWidget* make_window(const WindowConfig& config, const WindowIcon& icon) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    // Only the minimum size is handed over; the gravity, unread without GDK_HINT_WIN_GRAVITY, is
    // named because its enum has no zero.
    GdkGeometry geometry{
        .min_width = config.min_width, .min_height = config.min_height, .win_gravity = GDK_GRAVITY_NORTH_WEST};
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_position(window, config.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    set_icon(window, icon);
    return widget;
}

WebKitSettings* make_settings() {
    WebKitSettings* settings = webkit_settings_new();
    // Software painting keeps the game's GPU free and saves the compositor's memory.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, developer_tools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, developer_tools);
    return settings;
}

WebKitUserContentManager* make_content_manager(AppState& state) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    for (const auto& plugin : state.plugins) {
        if (plugin.page_script.empty()) {
            continue;
        }
        // Runs in every frame before the page's own scripts. The manager takes its own reference,
        // so this one is dropped below.
        WebKitUserScript* script =
            webkit_user_script_new(plugin.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    connect_bridge(manager, state);
    return manager;
}

} // namespace

std::expected<void, std::string> open_main_window(AppState& state) {
    const auto& config = state.context.window;
    // Checked before anything is created: on this error state.window and state.view are left
    // untouched.
    if (config.label.empty()) {
        return std::unexpected("the configuration has no window");
    }
    g_autoptr(WebKitSettings) settings = make_settings();
    g_autoptr(WebKitUserContentManager) manager = make_content_manager(state);
    // The web context, content manager and automation flag can only be set at construction. The
    // new view's reference is floating; gtk_container_add takes it over, which makes the window
    // its owner.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context.get(), "settings",
                                              settings, "user-content-manager", manager, "is-controlled-by-automation",
                                              automation_controls_views(), nullptr));
    state.window = make_window(config, state.context.icon);
    state.view = view;
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(view));
    // The hub is detached first: deliveries still queued on the main loop then find no view and do
    // nothing, and later emits return false.
    g_signal_connect(state.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto& app = *static_cast<AppState*>(data);
                         app.hub->attach(nullptr);
                         app.window = nullptr;
                         app.view = nullptr;
                         gtk_main_quit();
                     }),
                     &state);
    connect_view_policies(view, state);
    connect_file_drop(view, state);
    // Opens the hub: until here emit returns false.
    state.hub->attach(view);
    webkit_web_view_load_uri(view, std::string(start_address).c_str());
    if (config.visible) {
        gtk_widget_show_all(state.window);
    }
    return {};
}

} // namespace lorvane::shell
