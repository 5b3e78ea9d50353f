// Internal: what the running application keeps, and the pieces that build it.
// Main thread only, except EventHub::emit.
#pragma once

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/capture_hotkey.hpp"
#include "shell/open_rule.hpp"
#include "shell/webview2/com.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lorvane::shell {

namespace api = webview2_api;

// Developer tools and the default context menu: debug builds only.
inline constexpr bool developer_tools = LORVANE_DEVTOOLS != 0;

// Posted to the window: an event script to run in the page (lParam owns it).
inline constexpr UINT deliver_event_message = WM_APP + 1;
// Posted to the window: a command's answer to send to the page (lParam owns it).
inline constexpr UINT deliver_answer_message = WM_APP + 2;

// The window's event sink: hands events and answers to the window's thread;
// emit and post may run on any thread.
class EventHub final : public EventSink {
public:
    bool emit(std::string_view event, const Json& payload) noexcept override;
    // Posts `message` with `text` to the window, whose procedure then owns the
    // text; false (the text freed) once the window is gone.
    bool post(UINT message, std::unique_ptr<std::string> text) noexcept;
    // Main thread: the window that runs deliveries, or nullptr once it is gone.
    void attach(HWND window) noexcept;

private:
    std::mutex m_lock;
    HWND m_window = nullptr;
};

// The loader DLL and its entry point.
struct Loader {
    HMODULE module = nullptr;
    api::CreateEnvironmentFunction create_environment = nullptr;
};

// The capture hotkey as the window holds it.
struct CaptureHotkeyState {
    Hotkey key;
    bool registered = false;
    // What the page should know: why the key does not work, or why it was
    // not kept; empty when all is well.
    std::string error;
};

struct AppState {
    Context context;
    std::vector<Plugin> plugins;
    // Runs the page's commands on its lanes, off the window's thread.
    std::optional<Bridge> bridge;
    SetupHook hook;
    std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
    Loader loader;
    HWND window = nullptr;
    HICON icon = nullptr;
    ComPtr<api::ICoreWebView2Environment> environment;
    ComPtr<api::ICoreWebView2Controller> controller;
    ComPtr<api::ICoreWebView2> view;
    int exit_code = 0;
    // The engine's word on the user's clicks on links: each lets `open` open that link once.
    LinkClickGate link_clicks;
    // `open` behind that gate, for the links the engine asks to follow out of the window.
    ShellOperation open_link;
    DetectedGame detected_game;
    CaptureHotkeyState hotkey;

    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    AppState(AppState&&) = delete;
    AppState& operator=(AppState&&) = delete;
    ~AppState();
};

// The loader DLL beside the program, or the reason it cannot be used.
[[nodiscard]] std::expected<Loader, std::string> load_loader();
// Tells the user that the WebView2 runtime is missing.
void show_runtime_missing(const std::string& detail);
// The window `main` (not yet with its web view).
[[nodiscard]] std::expected<void, std::string> open_main_window(AppState& state);
// Starts creating the environment and the web view for the window; the hook
// runs once the view shows the start page. Stops the loop on failure.
[[nodiscard]] std::expected<void, std::string> create_web_view(AppState& state);
// Ends the loop with `code` after a failure past the window's creation.
void fail_start(AppState& state, const std::string& message);
// The web view's settings, the page files, the navigation lock.
void configure_view(AppState& state);
void serve_page_files(AppState& state);
// Web messages from the page to the bridge; answers go back as web messages.
void connect_bridge(AppState& state);
// Runs an event script in the page (main thread).
void run_script(AppState& state, const std::string& script);
// The system's default handler for an address (one argument, no shell).
[[nodiscard]] std::expected<void, std::string> open_with_system(const std::string& address);
// The capture hotkey: registered for the window when it is made (the key kept
// in the settings file, else F11; a key another program holds leaves the
// window working and says so), unregistered when it goes; a press hands the
// start or stop to the capture lane. get_capture_hotkey / set_capture_hotkey
// answer {key, registered, error}; setting a key registers it in place of the
// old one and keeps it in the settings file. Main thread.
void register_capture_hotkey(AppState& state);
void unregister_capture_hotkey(AppState& state);
void on_capture_hotkey(AppState& state);
ShellOperations capture_hotkey_operations(AppState& state);
// The file dialogs the page may ask for (file_dialogs.cpp), modal on the window.
ShellOperations file_dialog_operations(AppState& state);
// The user-data folder of the web view, under the local application data folder.
std::wstring user_data_folder(const Identity& identity);

} // namespace lorvane::shell
