// The environment and the web view for the window, its settings, the
// navigation lock and new-window requests; then the start-up hook.
#include "common/log.hpp"
#include "shell/origin.hpp"
#include "shell/webview2/state.hpp"

#include <array>
#include <cstdio>

namespace lorvane::shell {
namespace {

using EnvironmentDone =
    Handler<api::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, api::ICoreWebView2Environment*>;
using ControllerDone =
    Handler<api::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, api::ICoreWebView2Controller*>;
using NavigationStarting = Handler<api::ICoreWebView2NavigationStartingEventHandler, api::ICoreWebView2*,
                                   api::ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Handler<api::ICoreWebView2NewWindowRequestedEventHandler, api::ICoreWebView2*,
                                   api::ICoreWebView2NewWindowRequestedEventArgs*>;

// The cast is there because `%lX` takes an unsigned long, while HRESULT is a signed long. E_FAIL,
// for one, comes out as "HRESULT 0x80004005": 18 characters and the terminator, well inside the
// 32.
std::string hresult_text(HRESULT result) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "HRESULT 0x%08lX", static_cast<unsigned long>(result));
    return text.data();
}

// A template because the two event argument interfaces share no base that has this getter. A
// failed call counts as not initiated by the user.
bool user_initiated(auto* args) {
    BOOL user = FALSE;
    return SUCCEEDED(args->get_IsUserInitiated(&user)) && user != FALSE;
}

// A link the user followed out of the window: the engine vouches for the
// click, the gated `open` takes it (once) and hands the address on.
void follow_out(AppState& state, const std::string& uri, bool user) {
    // Only a click the engine confirmed is recorded, and it must be recorded before `follow_link`
    // runs, since the gate looks for it there.
    if (user) {
        state.link_clicks.followed(uri, LinkClickGate::Clock::now());
    }
    follow_link(state.open_link, uri);
}

// Every frame stays on the program's own origin.
HRESULT on_navigation_starting(AppState& state, api::ICoreWebView2NavigationStartingEventArgs* args) {
    // Starts null, so a failed `get_Uri` does not leave an indeterminate pointer for
    // `take_string`.
    LPWSTR raw = nullptr;
    args->get_Uri(&raw);
    const std::string uri = take_string(raw);
    const bool user = user_initiated(args);
    const auto verdict = decide_navigation(uri, user);
    if (verdict == NavigationVerdict::allow) {
        return S_OK;
    }
    // Both remaining verdicts cancel, so an address that is opened externally does not load in the
    // window as well.
    args->put_Cancel(TRUE);
    if (verdict == NavigationVerdict::open_externally) {
        follow_out(state, uri, user);
    } else {
        log::get(log::root).info("navigation to {} refused: not a page of this program", uri);
    }
    return S_OK;
}

// No second window ever opens; a link the user followed to an openable
// address goes to the system's handler, the rest (a script's) nowhere.
HRESULT on_new_window(AppState& state, api::ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Set before any return below, so the engine opens no window of its own whichever way the
    // request is decided.
    args->put_Handled(TRUE);
    LPWSTR raw = nullptr;
    args->get_Uri(&raw);
    const std::string uri = take_string(raw);
    // The `true` asks about the address alone. Whether a user really clicked is read from the
    // arguments further down and decides only if `follow_out` records a click.
    if (decide_navigation(uri, true) != NavigationVerdict::open_externally) {
        log::get(log::root).info("new window for {} refused", uri);
        return S_OK;
    }
    follow_out(state, uri, user_initiated(args));
    return S_OK;
}

// Settings take effect from the next navigation, so this has to run before the first one. If the
// settings object can't be had, the engine's defaults stay.
void apply_settings(api::ICoreWebView2* view) {
    ComPtr<api::ICoreWebView2Settings> settings;
    if (FAILED(view->get_Settings(settings.out())) || !settings) {
        return;
    }
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    // The page reaches native code through web messages, enabled above, and not through COM
    // objects exposed to script.
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDevToolsEnabled(developer_tools ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(developer_tools ? TRUE : FALSE);
}

// Failures are reported through `fail_start`; the returned S_OK only tells the runtime that the
// callback was handled.
HRESULT on_controller(AppState& state, HRESULT result, api::ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        fail_start(state, "the web view could not be created: " + hresult_text(result));
        return S_OK;
    }
    // The callback only lends the pointer, so `state` keeps a reference for as long as the view is
    // needed.
    state.controller = ComPtr<api::ICoreWebView2Controller>::retain(controller);
    if (FAILED(controller->get_CoreWebView2(state.view.out())) || !state.view) {
        fail_start(state, "the web view has no page");
        return S_OK;
    }
    // Has to come before `Navigate`, so that the navigation lock, the plugin scripts and the file
    // serving already cover the first page.
    configure_view(state);
    RECT client{};
    GetClientRect(state.window, &client);
    controller->put_Bounds(client);
    controller->put_IsVisible(TRUE);
    state.view->Navigate(widen(start_address).c_str());
    // `Navigate` only starts the load, so the hook runs without waiting for the page. An empty
    // hook is skipped.
    if (state.hook) {
        state.hook(state.hub);
    }
    return S_OK;
}

HRESULT on_environment(AppState& state, HRESULT result, api::ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        show_runtime_missing("the WebView2 environment could not be created: " + hresult_text(result));
        fail_start(state, "no WebView2 runtime");
        return S_OK;
    }
    state.environment = ComPtr<api::ICoreWebView2Environment>::retain(environment);
    auto done = ControllerDone::make([&state](HRESULT code, api::ICoreWebView2Controller* controller) {
        return on_controller(state, code, controller);
    });
    // Failure can show up in two places: here when creation can't start, or later in
    // `on_controller` through its result code.
    const HRESULT started = environment->CreateCoreWebView2Controller(state.window, done.get());
    if (FAILED(started)) {
        fail_start(state, "the web view could not be started: " + hresult_text(started));
    }
    return S_OK;
}

} // namespace

// Success means only that creation was started; later failures arrive in `on_environment`. The
// callbacks hold `state` by reference, so it must outlive them.
std::expected<void, std::string> create_web_view(AppState& state) {
    const std::wstring folder = user_data_folder(state.context.identity);
    auto done = EnvironmentDone::make([&state](HRESULT code, api::ICoreWebView2Environment* environment) {
        return on_environment(state, code, environment);
    });
    // The null browser folder selects the installed runtime, and the null options leave its
    // defaults.
    const HRESULT started = state.loader.create_environment(nullptr, folder.c_str(), nullptr, done.get());
    if (FAILED(started)) {
        show_runtime_missing("the WebView2 environment could not be started: " + hresult_text(started));
        return std::unexpected("no WebView2 runtime");
    }
    return {};
}

// Needs `state.view` to be set already, as it is used here without a check.
void configure_view(AppState& state) {
    api::ICoreWebView2* view = state.view.get();
    apply_settings(view);
    // Each registration overwrites the token and none is kept, so these handlers are not removed
    // individually.
    api::EventRegistrationToken token{};
    auto navigation =
        NavigationStarting::make([&state](api::ICoreWebView2*, api::ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation_starting(state, args);
        });
    view->add_NavigationStarting(navigation.get(), &token);
    // The top-level page and embedded frames raise separate events. Without this second
    // registration a frame could navigate without passing the lock.
    view->add_FrameNavigationStarting(navigation.get(), &token);
    view->add_NewWindowRequested(
        NewWindowRequested::make([&state](api::ICoreWebView2*, api::ICoreWebView2NewWindowRequestedEventArgs* args) {
            return on_new_window(state, args);
        }).get(),
        &token);
    for (const auto& plugin : state.plugins) {
        if (!plugin.page_script.empty()) {
            // The script runs in each new document before the page's own scripts. The null handler
            // means the script's id is not received.
            view->AddScriptToExecuteOnDocumentCreated(widen(plugin.page_script).c_str(), nullptr);
        }
    }
    serve_page_files(state);
    connect_bridge(state);
}

} // namespace lorvane::shell
