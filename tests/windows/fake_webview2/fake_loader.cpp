// The loader's entry point, the environment, the controller and the settings.
#include "fake.hpp"

#include <cstdlib>

namespace lorvane::fake {
namespace {

using Token = api::EventRegistrationToken;

// Holds what the program passed when it made the response, so that describe_response can read it
// back for the log. The setters are refused, so status, reason and headers stay as they were
// created.
class Response final : public Object<api::ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::string reason, std::string headers)
        : m_content(content), m_status(status), m_reason(std::move(reason)), m_headers(std::move(headers)) {
        // A response may have no body, so the stream can be null here, in get_Content and in the
        // destructor. When there is one, the response holds its own reference and the program may
        // release its own.
        if (m_content != nullptr) {
            m_content->AddRef();
        }
    }
    // Hands out the stored stream itself, not a copy, so its read position is shared by everyone
    // who holds it.
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        *content = m_content;
        if (m_content != nullptr) {
            m_content->AddRef();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(api::ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        *status = m_status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* phrase) override {
        *phrase = co_string(m_reason);
        return S_OK;
    }
    // Not part of the COM interface: get_Headers is a stub, so the raw header text can be reached
    // only through the concrete class.
    const std::string& headers() const { return m_headers; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }

private:
    ~Response() override {
        if (m_content != nullptr) {
            m_content->Release();
        }
    }
    IStream* m_content;
    int m_status;
    std::string m_reason;
    std::string m_headers;
};

class Environment final : public Object<api::ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, api::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        api::ICoreWebView2WebResourceResponse** response) override {
        *response = new Response(content, status, narrow(reason), narrow(headers));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        *version = co_string("0.0.0.0 (stand-in)");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(api::ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             Token*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(Token) override { return E_NOTIMPL; }
};

// What the program made of the window `main`.
json describe_window(HWND window) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    RECT client{};
    GetClientRect(window, &client);
    MINMAXINFO limits{};
    // Sent, not posted, so the window's own procedure has filled in the limits by the time the
    // call returns.
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT frame{0, 0, 0, 0};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    // Growing an empty rectangle by the window style leaves just the frame, which turns the
    // minimum window size into a minimum client size. If the frame comes out as 16 by 39 and the
    // minimum track size is 816 by 639, min_client is [800, 600].
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    // An icon may be set on the window itself or come from its class; either one counts.
    const auto icon = SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0 || GetClassLongPtrW(window, GCLP_HICON) != 0;
    return {
        {"what", "window"},
        {"title", narrow(title)},
        {"client", {client.right - client.left, client.bottom - client.top}},
        {"min_client",
         {limits.ptMinTrackSize.x - (frame.right - frame.left), limits.ptMinTrackSize.y - (frame.bottom - frame.top)}},
        {"visible", IsWindowVisible(window) != FALSE},
        {"resizable", (style & WS_THICKFRAME) != 0},
        {"decorated", (style & WS_CAPTION) == WS_CAPTION},
        {"icon", icon}};
}

HRESULT
Environment::CreateCoreWebView2Controller(HWND parent,
                                          api::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    record(describe_window(parent));
    // The callback runs after this method has returned, when the caller may have dropped its
    // references. Both the handler and this environment are therefore held until the delayed step
    // releases them.
    handler->AddRef();
    AddRef();
    later(10, [this, parent, handler] {
        api::ICoreWebView2* view = make_view(this, parent);
        api::ICoreWebView2Controller* controller = make_controller(view);
        // The controller and view are released right after this call, so a program that wants to
        // keep the controller must take its own reference inside Invoke.
        handler->Invoke(S_OK, controller);
        controller->Release();
        view->Release();
        handler->Release();
        // Comes last because it may destroy this environment, and make_view above still needs it.
        Release();
    });
    return S_OK;
}

} // namespace

json describe_response(api::ICoreWebView2WebResourceResponse* response) {
    if (response == nullptr) {
        return nullptr;
    }
    // Every response the program can hold was made by this environment.
    const auto* ours = static_cast<const Response*>(response);
    int status = 0;
    response->get_StatusCode(&status);
    IStream* content = nullptr;
    response->get_Content(&content);
    std::string body;
    if (content != nullptr) {
        const LARGE_INTEGER start{};
        // The program may have left the shared position at the end after writing the body; without
        // going back to the start the body could be logged as empty.
        content->Seek(start, STREAM_SEEK_SET, nullptr);
        char buffer[4096];
        ULONG read = 0;
        // A read at the end of a stream can still report success, so the byte count is what ends
        // the loop. A body of 5000 bytes typically arrives as 4096, then 904, then 0.
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) {
            body.append(buffer, read);
        }
        content->Release();
    }
    return {{"status", status}, {"headers", ours->headers()}, {"body", body}};
}

} // namespace lorvane::fake

using namespace lorvane::fake;

// Exported with C linkage so that the program can find it by its plain name, as in the real
// loader. It returns S_OK at once; the environment or the failure reaches the handler from the
// message loop.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             api::ICoreWebView2EnvironmentOptions* options,
                                             api::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    record({{"what", "environment"},
            {"browser_folder", browser_folder == nullptr ? json(nullptr) : json(narrow(browser_folder))},
            {"user_data_folder", narrow(user_data_folder)},
            {"options", options != nullptr}});
    // As the real runtime does when it is not installed.
    const bool no_runtime = std::getenv("LORVANE_FAKE_WEBVIEW2_NO_RUNTIME") != nullptr;
    handler->AddRef();
    later(10, [handler, no_runtime] {
        if (no_runtime) {
            handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        } else {
            auto* environment = new Environment();
            handler->Invoke(S_OK, environment);
            // Drops the starting reference; the environment lives on only if the handler took one
            // of its own or a controller is still being created.
            environment->Release();
        }
        handler->Release();
    });
    return S_OK;
}
