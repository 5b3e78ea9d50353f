// The GTK3 + WebKitGTK application: a builder that collects the plug-ins, the
// command handler and the start-up hook, and an App that opens the window
// `main` on the built-in page and runs the GTK loop. Everything here runs on
// the main thread except AppHandle::emit, which any thread may call.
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

namespace lorvane::shell::webkitgtk {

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

// Called once, on the main thread, after the window exists.
using SetupHook = std::function<void(AppHandle app)>;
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
    // 0 on a normal end, non-zero when the window could not be opened.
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

    // Connects to the display and prepares the web view's context. An error
    // text when there is no usable display or nothing to dispatch to.
    [[nodiscard]] std::expected<App, std::string> build(Context context);

private:
    std::vector<PluginFactory> m_plugins;
    const Dispatcher* m_dispatcher = nullptr;
    SetupHook m_hook;
};

// The "shell" plug-in with the desktop's default handler (GIO) behind `open`.
PluginFactory shell_plugin();

} // namespace lorvane::shell::webkitgtk
