#include "shell/app.hpp"

#include "common/log.hpp"
#include "shell/webkitgtk/state.hpp"

#include <glib-unix.h>

#include <csignal>
#include <vector>

namespace lorvane::shell {
namespace {

// Runs once the loop is ready: the window first, then the hook.
gboolean on_loop_ready(gpointer data) {
    auto& state = *static_cast<AppState*>(data);
    if (auto opened = open_main_window(state); !opened) {
        log::get(log::root).critical("failed to create the window: {}", opened.error());
        state.exit_code = 1;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    if (state.hook) {
        state.hook(state.hub);
    }
    return G_SOURCE_REMOVE;
}

// SIGINT, SIGTERM, SIGHUP: leave the loop as closing the window does, so the
// program ends cleanly (a running capture is ended, not left behind).
gboolean on_quit_signal(gpointer) {
    log::get(log::root).info("quitting on a signal");
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

} // namespace

AppState::~AppState() {
    hub->attach(nullptr);
    if (window != nullptr) {
        // Its destroy handler would quit a loop that no longer runs.
        g_signal_handlers_disconnect_by_data(window, this);
        gtk_widget_destroy(window);
    }
}

App::App(std::unique_ptr<AppState> state) : m_state(std::move(state)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

int App::run() {
    // Ahead of every other source, so the window exists before anything (a
    // WebDriver session in test builds) can ask for it.
    g_idle_add_full(G_PRIORITY_HIGH, on_loop_ready, m_state.get(), nullptr);
    std::vector<guint> signal_sources;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        signal_sources.push_back(g_unix_signal_add(signal, on_quit_signal, nullptr));
    }
    gtk_main();
    for (const guint source : signal_sources) {
        g_source_remove(source);
    }
    return m_state->exit_code;
}

std::expected<App, std::string> Builder::build(Context context) {
    if (!m_commands) {
        return std::unexpected("no command table was installed");
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set, and the display running?)");
    }
    g_set_prgname(context.identity.identifier.c_str());
    g_set_application_name(context.identity.product_name.c_str());

    auto state = std::make_unique<AppState>();
    state->context = std::move(context);
    ShellOperations operations = app_operations(state->context.identity);
    for (const auto& factory : m_plugins) {
        Plugin plugin = factory(state->context);
        operations.merge(plugin.operations);
        state->plugins.push_back(std::move(plugin));
    }
    operations.merge(file_dialog_operations(*state));
    state->open_link = gate_open(operations, state->link_clicks);
    state->bridge.emplace(m_commands, state->context.grants, std::move(operations));
    state->hook = std::move(m_hook);
    state->web_context.reset(make_web_context(*state));
    return App(std::move(state));
}

PluginFactory shell_plugin() {
    return [](const Context& context) { return make_shell_plugin(context.shell_plugin, open_with_desktop); };
}

} // namespace lorvane::shell
