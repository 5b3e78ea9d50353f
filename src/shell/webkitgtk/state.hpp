// Internal: what the running application keeps, and the pieces that build it.
// Main thread only.
#pragma once

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/open_rule.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::shell {

// Developer tools, the context menu and page console output: debug builds only.
inline constexpr bool developer_tools = LORVANE_DEVTOOLS != 0;

// The window's event sink: delivers events to the view; emit may run on any thread.
class EventHub final : public EventSink, public std::enable_shared_from_this<EventHub> {
public:
    bool emit(std::string_view event, const Json& payload) noexcept override;
    // Main thread: the view that receives events, or nullptr once it is gone.
    void attach(WebKitWebView* view) noexcept;

private:
    static gboolean deliver(gpointer data);
    WebKitWebView* m_view = nullptr; // read and written on the main thread only
    std::atomic<bool> m_open{false};
};

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A drag of files over the view: its context, held so that its address names
// this drag alone, and the paths it offers; `dropped` once the user let go.
struct FileDrop {
    GObjectPtr<GdkDragContext> context;
    std::vector<std::string> paths;
    bool dropped = false;
};

struct AppState {
    Context context;
    std::vector<Plugin> plugins;
    // Runs the page's commands on its lanes, off the main thread.
    std::optional<Bridge> bridge;
    SetupHook hook;
    std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
    GObjectPtr<WebKitWebContext> web_context;
    GtkWidget* window = nullptr;   // owned by GTK's toplevel list
    WebKitWebView* view = nullptr; // owned by the window
    int exit_code = 0;
    // The user's clicks on links in the view: each lets `open` open that link once.
    LinkClickGate link_clicks;
    // `open` behind that gate, for the links the engine asks to follow out of the window.
    ShellOperation open_link;
    FileDrop drop;
    // The page's loads after its web process ended, counted per minute.
    std::chrono::steady_clock::time_point reloads_since;
    int reloads = 0;

    AppState() = default;
    // GTK's callbacks hold the state's address.
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    AppState(AppState&&) = delete;
    AppState& operator=(AppState&&) = delete;
    ~AppState();
};

// The web view's process context: private scheme, sandbox, test hooks.
WebKitWebContext* make_web_context(AppState& state);
// The window `main` with its web view on the start page.
[[nodiscard]] std::expected<void, std::string> open_main_window(AppState& state);
// Script messages from the page to the bridge.
void connect_bridge(WebKitUserContentManager* manager, AppState& state);
// The navigation lock, the user's clicks on links, and the other view signals.
void connect_view_policies(WebKitWebView* view, AppState& state);
// The file dialogs the page may ask for (file_dialogs.cpp), modal on the window.
ShellOperations file_dialog_operations(AppState& state);
// Files dropped on the view reach the page as the event "files-dropped" {paths}.
void connect_file_drop(WebKitWebView* view, AppState& state);
// GIO's default handler for an address.
[[nodiscard]] std::expected<void, std::string> open_with_desktop(const std::string& address);

// Test builds: let WebDriver drive the window. No-ops in release builds.
bool automation_controls_views() noexcept;
void enable_automation(WebKitWebContext* context, AppState& state);
// Test builds: a file dialog about to run is answered as the test asked.
void answer_file_dialog_for_tests(GtkWidget* dialog);

} // namespace lorvane::shell
