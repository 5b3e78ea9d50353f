// The window application, one interface for both backends (webkitgtk/ on
// Linux, webview2/ on Windows; a build has one): a Builder that collects the
// plug-ins, the command table and the start-up hook, and an App that opens the
// window `main` with its web view on the built-in page and runs the platform's
// loop. Everything here runs on the main thread except the emit of the event
// sink handed to the hook, which any thread may call.
#pragma once

#include "commands/dispatcher.hpp"
#include "common/events.hpp"
#include "shell/capture_hotkey.hpp"
#include "shell/config.hpp"
#include "shell/plugin.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lorvane::shell {

// Called once, on the main thread, after the window and its web view exist,
// with the window's event sink: events emitted there from any thread reach the
// page's listeners on the main thread; once the window is gone, emit answers false.
using SetupHook = std::function<void(std::shared_ptr<EventSink> events)>;
// A plug-in is made from the configuration when the application is built.
using PluginFactory = std::function<Plugin(const Context& context)>;

struct AppState;

class App {
public:
    explicit App(std::unique_ptr<AppState> state);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    App(App&&) noexcept;
    App& operator=(App&&) = delete;
    ~App();

    // Opens the window, runs the hook and the loop until the window closes.
    // 0 on a normal end; non-zero when the window or its web view could not
    // be made (on Windows the user has been told by a dialog).
    int run();

private:
    std::unique_ptr<AppState> m_state;
};

class Builder {
public:
    Builder& plugin(PluginFactory factory) {
        m_plugins.push_back(std::move(factory));
        return *this;
    }
    // The program's command table, shared with the window's bridge.
    Builder& commands(std::shared_ptr<const Dispatcher> table) {
        m_commands = std::move(table);
        return *this;
    }
    Builder& setup(SetupHook hook) {
        m_hook = std::move(hook);
        return *this;
    }
    // The game the capture hotkey captures (a window without the hotkey ignores it).
    Builder& detected_game(DetectedGame game) {
        m_detected_game = std::move(game);
        return *this;
    }

    // Prepares what the window needs: on Linux the display and the web view's
    // context, on Windows the WebView2 loader beside the program (a dialog
    // tells the user to install the runtime when it is missing). An error
    // text when that fails or there is nothing to dispatch to.
    [[nodiscard]] std::expected<App, std::string> build(Context context);

private:
    std::vector<PluginFactory> m_plugins;
    std::shared_ptr<const Dispatcher> m_commands;
    SetupHook m_hook;
    DetectedGame m_detected_game;
};

// The "shell" plug-in with the desktop's default handler behind `open`.
PluginFactory shell_plugin();

} // namespace lorvane::shell
