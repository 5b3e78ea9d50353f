// The page's side of the capture-on-close test, for a second build of the
// WebView2 stand-in: once the program has navigated, it starts a capture
// through the bridge, records the window's handle for the test, and then asks
// for the capture's progress every half second until the test closes the
// window. The other parts of the stand-in are the window tests' own.
#include "fake_webview2/fake.hpp"

#include <cstdint>

namespace lorvane::fake {
namespace {

constexpr std::string_view page = "https://lorvane.localhost/index.html";
constexpr unsigned poll_ms = 500;

class MessageArgs final : public Object<api::ICoreWebView2WebMessageReceivedEventArgs> {
public:
    explicit MessageArgs(std::string json) : m_json(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = co_string(page);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = co_string(m_json);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return E_INVALIDARG; }

private:
    std::string m_json;
};

void send(api::ICoreWebView2* view, const Handlers& handlers, const json& body) {
    record({{"what", "message"}, {"json", body.dump()}});
    if (handlers.message != nullptr) {
        auto* args = new MessageArgs(body.dump());
        handlers.message->Invoke(view, args);
        args->Release();
    }
}

void poll_progress(api::ICoreWebView2* view, Handlers& handlers, HWND window, int id) {
    if (IsWindow(window) == FALSE) {
        return; // closed: nothing of the program's page side is left to call
    }
    send(view, handlers, {{"id", id}, {"cmd", "get_capture_progress"}, {"args", json::object()}});
    later(poll_ms, [view, &handlers, window, id] { poll_progress(view, handlers, window, id + 1); });
}

} // namespace

void run_cases(api::ICoreWebView2* view, Handlers& handlers, HWND parent) {
    // Held for the program's life: the polls go on until the loop ends.
    view->AddRef();
    later(50, [view, &handlers, parent] {
        record({{"what", "window_handle"}, {"value", reinterpret_cast<std::uintptr_t>(parent)}});
        send(view, handlers,
             {{"id", 1}, {"cmd", "start_fps_monitor"}, {"args", {{"processName", "FarCryNewDawn.exe"}}}});
        poll_progress(view, handlers, parent, 2);
    });
}

} // namespace lorvane::fake
