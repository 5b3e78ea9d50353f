/*
 * Assembles the application, runs the Win32 message loop and takes everything down in order.
 * Builder::build collects the operations of the shell and the plugins into one set and hands it to
 * the bridge. App::run then creates the window and the web view and pumps messages, and the
 * AppState destructor releases it all, the loader's library last.
 */
#include "shell/app.hpp"

#include "common/log.hpp"
#include "shell/webview2/state.hpp"

namespace lorvane::shell {

AppState::~AppState() {
    // Answers and events from here on are dropped; the commands already
    // posted finish (the bridge ends its lanes) while everything they use is still here.
    hub->attach(nullptr);
    bridge.reset();
    if (controller) {
        controller->Close();
    }
    view.reset();
    controller.reset();
    environment.reset();
    if (window != nullptr) {
        DestroyWindow(window);
    }
    if (icon != nullptr) {
        DestroyIcon(icon);
    }
    // The runtime's objects are gone; the loader may go too.
    if (loader.module != nullptr) {
        FreeLibrary(loader.module);
    }
}

App::App(std::unique_ptr<AppState> state) : m_state(std::move(state)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

int App::run() {
    AppState& state = *m_state;
    if (auto opened = open_main_window(state); !opened) {
        log::get(log::root).critical("failed to create the window: {}", opened.error());
        return 1;
    }
    // Unlike a missing window, this failure does not return: the loop still runs, and the result
    // is state.exit_code.
    if (auto created = create_web_view(state); !created) {
        fail_start(state, created.error());
    }
    MSG message{};
    // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return state.exit_code;
}

std::expected<App, std::string> Builder::build(Context context) {
    if (!m_commands) {
        return std::unexpected("no command table was installed");
    }
    auto loader = load_loader();
    if (!loader) {
        show_runtime_missing(loader.error());
        return std::unexpected(loader.error());
    }
    // On the heap, so that moving the App moves only the pointer and the state keeps its address.
    auto state = std::make_unique<AppState>();
    state->loader = *loader;
    state->context = std::move(context);
    ShellOperations operations = app_operations(state->context.identity);
    for (const auto& factory : m_plugins) {
        Plugin plugin = factory(state->context);
        operations.merge(plugin.operations);
        state->plugins.push_back(std::move(plugin));
    }
    // Comes after the plugins' merge, so their operations are there to be gated, and before the
    // set is moved into the bridge.
    state->open_link = gate_open(operations, state->link_clicks);
    operations.merge(capture_hotkey_operations(*state));
    operations.merge(file_dialog_operations(*state));
    state->detected_game = std::move(m_detected_game);
    state->bridge.emplace(m_commands, state->context.grants, std::move(operations));
    state->hook = std::move(m_hook);
    return App(std::move(state));
}

PluginFactory shell_plugin() {
    return [](const Context& context) { return make_shell_plugin(context.shell_plugin, open_with_system); };
}

} // namespace lorvane::shell
