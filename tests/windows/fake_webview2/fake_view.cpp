// The web view: handlers the program registers are kept for the cases; the
// scripts it runs and the messages it posts are recorded.
#include "fake.hpp"

namespace lorvane::fake {
namespace {

using Token = api::EventRegistrationToken;
// Defines a method the fake does not play: it returns E_NOTIMPL and leaves its out parameters
// untouched. The arguments after the name are parameter types alone, and there may be none, as for
// Reload. Each pure virtual method of the interface needs a body, or View would be abstract and
// make_view could not create it.
#define LORVANE_FAKE_UNUSED(name, ...)                                                                                 \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {                                                             \
        return E_NOTIMPL;                                                                                              \
    }

// Common body of the add_ methods the fake does play. The reference taken here keeps the handler
// alive after the program releases its own. Each event has a single slot, so the last handler
// registered is the one the cases see. The token is the constant 1, which is enough because the
// remove_ methods are refused and nothing looks a handler up by it.
template <typename H> HRESULT keep(H*& slot, H* handler, Token* token) {
    if (handler == nullptr || token == nullptr) {
        return E_INVALIDARG;
    }
    handler->AddRef();
    slot = handler;
    token->value = 1;
    return S_OK;
}

// The program first registers its handlers, which land in m_handlers, and then navigates; the
// first Navigate passes the view, those handlers and the parent window to run_cases. Calls in the
// other direction, such as scripts and posted messages, end in record and have no further effect
// here.
class View final : public Object<api::ICoreWebView2> {
public:
    // The view takes its own reference to the environment, given back in the destructor.
    View(api::ICoreWebView2Environment* environment, HWND parent) : m_environment(environment), m_parent(parent) {
        m_environment->AddRef();
    }
    HRESULT STDMETHODCALLTYPE get_Settings(api::ICoreWebView2Settings** settings) override {
        *settings = make_settings();
        return S_OK;
    }
    LORVANE_FAKE_UNUSED(get_Source, LPWSTR*)
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Logged on each call and before the cases start, so this line comes ahead of whatever
        // they record.
        record({{"what", "navigate"}, {"uri", narrow(uri)}});
        if (!m_started) {
            // Set before run_cases, so that a Navigate made while it runs is logged but does not
            // start the cases a second time.
            m_started = true;
            run_cases(this, m_handlers, m_parent);
        }
        return S_OK;
    }
    LORVANE_FAKE_UNUSED(NavigateToString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(api::ICoreWebView2NavigationStartingEventHandler* handler,
                                                     Token* token) override {
        return keep(m_handlers.navigation, handler, token);
    }
    LORVANE_FAKE_UNUSED(remove_NavigationStarting, Token)
    LORVANE_FAKE_UNUSED(add_ContentLoading, api::ICoreWebView2ContentLoadingEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_ContentLoading, Token)
    LORVANE_FAKE_UNUSED(add_SourceChanged, api::ICoreWebView2SourceChangedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_SourceChanged, Token)
    LORVANE_FAKE_UNUSED(add_HistoryChanged, api::ICoreWebView2HistoryChangedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_HistoryChanged, Token)
    LORVANE_FAKE_UNUSED(add_NavigationCompleted, api::ICoreWebView2NavigationCompletedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_NavigationCompleted, Token)
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(api::ICoreWebView2NavigationStartingEventHandler* handler,
                                                          Token* token) override {
        // Frames use the same handler interface as the main navigation, so only the separate slot
        // tells the two registrations apart.
        return keep(m_handlers.frame_navigation, handler, token);
    }
    LORVANE_FAKE_UNUSED(remove_FrameNavigationStarting, Token)
    LORVANE_FAKE_UNUSED(add_FrameNavigationCompleted, api::ICoreWebView2NavigationCompletedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_FrameNavigationCompleted, Token)
    LORVANE_FAKE_UNUSED(add_ScriptDialogOpening, api::ICoreWebView2ScriptDialogOpeningEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_ScriptDialogOpening, Token)
    LORVANE_FAKE_UNUSED(add_PermissionRequested, api::ICoreWebView2PermissionRequestedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_PermissionRequested, Token)
    LORVANE_FAKE_UNUSED(add_ProcessFailed, api::ICoreWebView2ProcessFailedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_ProcessFailed, Token)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, api::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
        // The completion handler is left unnamed and is not called, so a caller that waits for the
        // script's id gets none.
        record({{"what", "document_script"}, {"text", narrow(script)}});
        return S_OK;
    }
    LORVANE_FAKE_UNUSED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, api::ICoreWebView2ExecuteScriptCompletedHandler*) override {
        // Nothing runs the script, and the completion handler is not called: the caller sees S_OK
        // but no result.
        record({{"what", "script"}, {"text", narrow(script)}});
        return S_OK;
    }
    LORVANE_FAKE_UNUSED(CapturePreview, api::COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                        api::ICoreWebView2CapturePreviewCompletedHandler*)
    LORVANE_FAKE_UNUSED(Reload)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
        // The message is stored as a string, not parsed into the line: {"a":1} is logged as
        // "{\"a\":1}", so a reader of the log has to parse it a second time.
        record({{"what", "post"}, {"json", narrow(message)}});
        return S_OK;
    }
    LORVANE_FAKE_UNUSED(PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(api::ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     Token* token) override {
        return keep(m_handlers.message, handler, token);
    }
    LORVANE_FAKE_UNUSED(remove_WebMessageReceived, Token)
    LORVANE_FAKE_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                        api::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    LORVANE_FAKE_UNUSED(get_BrowserProcessId, UINT32*)
    LORVANE_FAKE_UNUSED(get_CanGoBack, BOOL*)
    LORVANE_FAKE_UNUSED(get_CanGoForward, BOOL*)
    LORVANE_FAKE_UNUSED(GoBack)
    LORVANE_FAKE_UNUSED(GoForward)
    LORVANE_FAKE_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR, api::ICoreWebView2DevToolsProtocolEventReceiver**)
    LORVANE_FAKE_UNUSED(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(api::ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     Token* token) override {
        return keep(m_handlers.new_window, handler, token);
    }
    LORVANE_FAKE_UNUSED(remove_NewWindowRequested, Token)
    LORVANE_FAKE_UNUSED(add_DocumentTitleChanged, api::ICoreWebView2DocumentTitleChangedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_DocumentTitleChanged, Token)
    LORVANE_FAKE_UNUSED(get_DocumentTitle, LPWSTR*)
    LORVANE_FAKE_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    LORVANE_FAKE_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
    LORVANE_FAKE_UNUSED(OpenDevToolsWindow)
    LORVANE_FAKE_UNUSED(add_ContainsFullScreenElementChanged,
                        api::ICoreWebView2ContainsFullScreenElementChangedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_ContainsFullScreenElementChanged, Token)
    LORVANE_FAKE_UNUSED(get_ContainsFullScreenElement, BOOL*)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(api::ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       Token* token) override {
        // Kept whether or not a filter was added; the filters are only logged, not matched against
        // anything here.
        return keep(m_handlers.resource, handler, token);
    }
    LORVANE_FAKE_UNUSED(remove_WebResourceRequested, Token)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            api::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // The cast puts the context into the log as a plain number.
        record({{"what", "filter"}, {"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
        return S_OK;
    }
    LORVANE_FAKE_UNUSED(RemoveWebResourceRequestedFilter, LPCWSTR, api::COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    LORVANE_FAKE_UNUSED(add_WindowCloseRequested, api::ICoreWebView2WindowCloseRequestedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_WindowCloseRequested, Token)

private:
    // Private, so a View cannot live on the stack or be deleted through its own type from outside.
    ~View() override { m_environment->Release(); }
    // Holds a reference, from the constructor to the destructor.
    api::ICoreWebView2Environment* m_environment;
    // Only passed on to run_cases; the view neither creates nor destroys this window.
    HWND m_parent;
    // One slot for each event the fake plays, filled by keep.
    Handlers m_handlers;
    // Turns true at the first Navigate and is not reset, so one view starts the cases once.
    bool m_started = false;
};

} // namespace

// The caller's own reference to the environment stays the caller's, as the view adds another.
api::ICoreWebView2* make_view(api::ICoreWebView2Environment* environment, HWND parent) {
    return new View(environment, parent);
}

} // namespace lorvane::fake
