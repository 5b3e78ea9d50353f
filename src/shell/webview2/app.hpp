// The WebView2 application for Windows: a builder that collects the plug-ins,
// the command handler and the start-up hook, and an App that opens the window
// `main` with its web view on the built-in page and runs the message loop.
// Everything here runs on the main thread except AppHandle::emit, which any
// thread may call.
#pragma once

#include "commands/dispatcher.hpp"
#include "common/events.hpp"
#include "shell/config.hpp"
#include "shell/plugin.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lorvane::shell::webview2 {

class EventHub;

// The application's cloneable, thread-safe handle: events sent through it
// reach the page's listeners on the main thread. Once the window is gone,
// emit answers false.
class AppHandle final : public EventSink {
public:
    explicit AppHandle(std::shared_ptr<EventHub> hub) : m_hub(std::move(hub)) {}
    bool emit(std::string_view event, const Json& payload) noexcept override;

private:
    std::shared_ptr<EventHub> m_hub;
};

// Called once, on the main thread, after the window and its web view exist.
using SetupHook = std::function<void(AppHandle app)>;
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

    // Opens the window, creates the web view, runs the hook and the loop until
    // the window closes. 0 on a normal end; non-zero when the window or the
    // web view could not be made (the user has been told by a dialog).
    int run();

private:
    std::unique_ptr<AppState> m_state;
};

class Builder {
public:
    Builder& plugin(PluginFactory factory);
    // The dispatcher must outlive the App.
    Builder& invoke_handler(const Dispatcher& dispatcher);
    Builder& setup(SetupHook hook);

    // Loads the WebView2 loader beside the program. An error text when it is
    // missing (after the dialog telling the user to install the runtime).
    [[nodiscard]] std::expected<App, std::string> build(Context context);

private:
    std::vector<PluginFactory> m_plugins;
    const Dispatcher* m_dispatcher = nullptr;
    SetupHook m_hook;
};

// The "shell" plug-in with the system's default handler behind `open`.
PluginFactory shell_plugin();

} // namespace lorvane::shell::webview2
