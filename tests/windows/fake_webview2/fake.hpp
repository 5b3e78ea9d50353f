// Test-only stand-in for WebView2Loader.dll and the runtime behind it. It
// implements the interfaces the program declares, records what the program
// does with them (one JSON object per line in $LORVANE_FAKE_WEBVIEW2_LOG) and,
// once the program has navigated, plays the page's side of the cases the
// window tests check. Runs on the program's main thread only.
#pragma once

#include "shell/webview2/webview2_api.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace lorvane::fake {

namespace api = webview2_api;
using nlohmann::json;

void record(const json& line);
std::string narrow(const wchar_t* text);
std::wstring widen(std::string_view text);
// A copy the caller frees with CoTaskMemFree, as the runtime's strings are.
LPWSTR co_string(std::string_view text);
// Runs `step` from the message loop after `milliseconds`.
void later(unsigned milliseconds, std::function<void()> step);

// Reference counting shared by every fake object; an object deletes itself on
// its last Release, as COM's do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface> class Object : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, api::InterfaceId<Interface>::value)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    virtual ~Object() = default;

private:
    std::atomic<ULONG> m_references{1};
};
#pragma GCC diagnostic pop

// The view's handlers as the program registered them.
struct Handlers {
    api::ICoreWebView2NavigationStartingEventHandler* navigation = nullptr;
    api::ICoreWebView2NavigationStartingEventHandler* frame_navigation = nullptr;
    api::ICoreWebView2WebMessageReceivedEventHandler* message = nullptr;
    api::ICoreWebView2NewWindowRequestedEventHandler* new_window = nullptr;
    api::ICoreWebView2WebResourceRequestedEventHandler* resource = nullptr;
};

api::ICoreWebView2Settings* make_settings();
api::ICoreWebView2* make_view(api::ICoreWebView2Environment* environment, HWND parent);
api::ICoreWebView2Controller* make_controller(api::ICoreWebView2* view);
// Plays the page's side once the program navigated to `uri`.
void run_cases(api::ICoreWebView2* view, Handlers& handlers, HWND parent);

} // namespace lorvane::fake

namespace lorvane::fake {
// Status, headers and body of a response the environment made.
json describe_response(api::ICoreWebView2WebResourceResponse* response);
} // namespace lorvane::fake
