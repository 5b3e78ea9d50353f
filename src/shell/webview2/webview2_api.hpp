// The WebView2 interfaces this program uses, declared from Microsoft's
// published interface definitions: names, IIDs, method order and signatures.
// Only the interfaces the backend touches are here; each is declared in full
// up to its last method that the backend (or the test stand-in) calls, so the
// vtable slots match the runtime's. tests/windows checks the order against a
// table of the published method names.
//
// The loader DLL (WebView2Loader.dll) is not linked: the backend loads it at
// run time and looks up `CreateCoreWebView2EnvironmentWithOptions`.
#pragma once

#include <windows.h>

#include <objidl.h>

// COM objects are destroyed by their own Release, never through an interface
// pointer, so the interfaces have no virtual destructor (as COM defines them).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// NOLINTBEGIN(cppcoreguidelines-virtual-class-destructor): as above

namespace lorvane::webview2_api {

// These four are named through pointers before their definitions further down, for example by the
// completion handlers that receive an environment or a controller. A pointer needs no complete
// type.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

// Interfaces that appear only as parameters of methods the backend never calls.
struct ICoreWebView2EnvironmentOptions;
// Left incomplete on purpose: a pointer to such a type has the right size in a signature, while
// calling or implementing the interface doesn't compile until it is defined. To use one, define it
// with its methods in published order and add its `InterfaceId`.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
// The method that takes this handler is called, in view.cpp, but with a null handler, so a
// declaration is enough. Receiving the id of an added script would need the full interface and its
// IID.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
// With both header interfaces incomplete, single headers can't be read or changed through this
// file. Response headers are given as text when the response is created.
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
// `GetDeferral` can be named but nothing can be called on its result, so with these declarations
// an event has to be answered before its `Invoke` returns.
struct ICoreWebView2Deferral;
struct ICoreWebView2WindowFeatures;

// Filled through a pointer by the `add_` methods and passed back by value to the matching
// `remove_` method. It crosses the binary interface both ways, so it must stay a single 64-bit
// integer.
struct EventRegistrationToken {
    __int64 value;
};

// The published interface's enums are unscoped C enums; their names stay as published.
// NOLINTBEGIN(cppcoreguidelines-use-enum-class)
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {};
// The fixed `int` type gives the enum the width the runtime expects in a call even with no
// enumerators listed. A value can still be passed by casting an int.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int {};
// Only the value used for "no filtering by kind" is spelled out. Because the underlying type is
// fixed, other ints the runtime reports through `get_ResourceContext` are valid values of this
// enum too, so a switch over it needs a default case.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };
// NOLINTEND(cppcoreguidelines-use-enum-class)

// The IID of each declared interface, looked up by type.
template <typename Interface> struct InterfaceId;

// The direction is reversed in the handler interfaces: the program implements them and the runtime
// calls them. `Invoke` must follow directly after the three IUnknown methods, which puts it in
// slot 3 of the vtable, counted from 0.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // The environment is usable only if `error_code` is a success. The pointer is lent for the
    // call, so a handler that wants to keep it must take its own reference, as `on_environment`
    // does.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Same contract as for the environment: check the code first, then take a reference to the
    // controller if it is to outlive the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, ICoreWebView2Controller* controller) = 0;
};

// The first object the runtime hands over, and the source of both the controller and the responses
// used to answer page requests. It comes from the loader's entry point at the end of this file.
struct ICoreWebView2Environment : IUnknown {
    // Asynchronous: the returned HRESULT says only whether creation was started. The controller,
    // or the reason there is none, arrives later in the handler, so a caller has to deal with
    // failure in both places.
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // Builds a response without sending it; it takes effect once passed to `put_Response` of a
    // request event. The response comes back with a reference that the caller must release.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code,
                                                                LPCWSTR reason_phrase, LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    // A string handed out through `LPWSTR*` is allocated by the runtime and belongs to the caller,
    // who frees it with `CoTaskMemFree`. The same holds for the other string getters in this file.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// The whole list is needed although view.cpp calls only three of its methods: `get_CoreWebView2`
// is the last one, in slot 25, and is found there only because the 22 methods before it hold slots
// 3 to 24.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    // Showing the view is separate from sizing it, and the controller does not follow the parent
    // window by itself, so the program has to set both.
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle goes by value and is measured in the parent's client area. Turning the
    // parameter into a pointer or reference would change the calling contract, not just the C++
    // signature.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    // Sets both values in one step, where separate calls to `put_Bounds` and `put_ZoomFactor`
    // would change them one after the other.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    // Gaining and losing focus share one handler type, so what tells the two events apart is which
    // `add_` method a handler was registered with.
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                   EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                                EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
    // For moves of the parent window, which leave the client rectangle the same size and so give
    // no reason to call `put_Bounds`.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Gives the page object that belongs to this controller, with a reference the caller owns.
    // Size and visibility stay with the controller, while navigation, scripts and messages go
    // through the page object.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

// Getters and setters alternate from slot 3 on, so `put_IsScriptEnabled` is in slot 4 and
// `put_AreHostObjectsAllowed` in slot 16. If one pair were swapped, setting TRUE would reach the
// getter, which would take the value 1 as an address to write to.
struct ICoreWebView2Settings : IUnknown {
    // BOOL is a 32-bit int and not a C++ bool. A getter writes four bytes, so the variable passed
    // in must really be a BOOL.
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* enabled) = 0;
    // Governs messages in both directions between page and program. While it is off, a handler
    // added with `add_WebMessageReceived` gets nothing.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
    // With this off, objects registered through `AddHostObjectToScript` can't be reached from the
    // page.
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// Answered during the event: the handler reads the address, and calls `put_Cancel` if the
// navigation must not go on. Doing nothing lets it proceed.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // In slot 4 here but in slot 8 of the new-window arguments. That is why `user_initiated` in
    // view.cpp is a template compiled for each type and can't work through one common pointer.
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
    // A redirect raises the event again with this set, so a check made on the event also sees
    // where the redirect leads.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// Serves the main page and the embedded frames alike, since `add_NavigationStarting` and
// `add_FrameNavigationStarting` take the same type. One object may be registered for both, as
// view.cpp does.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The address of the document that posted the message, which lets a handler check the sender
    // before acting on the content.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // Works for whatever the page posted, as it gives the message converted to JSON. A posted
    // string therefore arrives with its quotes and escapes.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    // Fails if the page posted something other than a string, so the HRESULT has to be checked
    // before the text is used.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// The same message with the page's DOM objects passed beside it (files
// dropped on the page): its interface, with the first's methods in front.
struct ICoreWebView2ObjectCollectionView;
// Derives from IUnknown and not from the first version, so the two don't convert in C++; get this
// one through QueryInterface with its own IID. A runtime that lacks it answers with an error,
// which a caller must allow for. The three repeated methods keep slots 3 to 5, so
// `get_AdditionalObjects` lands in slot 6.
struct ICoreWebView2WebMessageReceivedEventArgs2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) = 0;
};

// A read-only list: valid indexes run from 0 to the count less one.
struct ICoreWebView2ObjectCollectionView : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;
    // Items come as plain IUnknown because a page can pass different kinds of objects. The caller
    // asks each for the interface it wants, such as `ICoreWebView2File`, skips those that refuse,
    // and releases the references.
    virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) = 0;
};

// A DOM File object the page passed: the file's path on disk.
struct ICoreWebView2File : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // The arguments are typed as the first version even on a runtime that offers the second, so a
    // handler that wants the additional objects has to query for it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// The setters come before the getters here: `put_Handled` is in slot 6 and `get_Handled` in slot
// 7, the reverse of the settings interface. Putting them in the usual order would make a call to
// one land on the other.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) = 0;
    // Setting this without a call to `put_NewWindow` refuses the request, since the engine then
    // opens no window and has none to use instead.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// The runtime's own view of one request from the page. It is reached through the event arguments
// and is needed to decide which response to build.
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// The headers have a getter but no setter, which breaks the alternation: `get_StatusCode` is in
// slot 6 and its setter in slot 7. Adding a setter "for symmetry" would shift the four methods
// below it.
struct ICoreWebView2WebResourceResponse : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status_code) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status_code) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason_phrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason_phrase) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    // How a handler answers the request itself. If no response is set, the runtime goes on to load
    // the address in the ordinary way.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// Registering this handler is not enough: it is called only for requests that match a filter added
// with `AddWebResourceRequestedFilter`.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// The longest table, 58 methods in slots 3 to 60, and one where a slip does the most harm. If
// `remove_ContentLoading` were deleted as unused, the methods after it would move up by one, and
// `add_FrameNavigationStarting`, really in slot 17, would call slot 16,
// `remove_NavigationCompleted`. The build would still succeed.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Returns once the navigation is started, not when the page has loaded. Handlers and document
    // scripts that must cover that page have to be in place before the call.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    // The pattern of the event pairs below: `add_` takes its own reference to the handler, so the
    // caller may release its one right after, and fills in the token that `remove_` needs. A token
    // is good only for the event it came from.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                         EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                                         EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    // Covers embedded frames, which `add_NavigationStarting` does not report. A rule meant for the
    // whole window needs both registrations.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                                  EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // Applies to documents created after the call and not to the one already loaded. The id needed
    // to remove the script again is delivered only to the handler, so a null handler gives up that
    // option.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Runs once in the current document, so its effect is gone after the next navigation, unlike a
    // script added for document creation.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                                     ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The text must itself be valid JSON, and the page receives the parsed value.
    // `PostWebMessageAsString` takes any text and delivers it as a plain string.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
    // The page-to-program half of the exchange, while the two `PostWebMessage` methods above carry
    // the other direction. It needs web messages enabled in the settings.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR method, LPCWSTR parameters, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetDevToolsProtocolEventReceiver(LPCWSTR event, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // In slot 44, reached by view.cpp only because the rarely used methods above it are declared
    // too. Without a handler here the engine opens its own window for such a request.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
    // Works together with the filter method two entries below; the handler stays silent until at
    // least one filter is added.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    // The address may contain wildcards, and the context narrows the match by kind of resource.
    // With the `ALL` value, which is 0, the address alone decides.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
    // Undoes one filter, so it has to be given the same address and context that were added.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    // The end of this interface. Methods published later belong to further interfaces with IIDs of
    // their own, as with `ICoreWebView2WebMessageReceivedEventArgs2`, and must not be appended
    // here.
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Since the primary template has no definition, using an interface without a specialisation fails
// to compile. The constexpr member is implicitly inline, so the header can be included in several
// source files without duplicate definitions.
template <> struct InterfaceId<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
    static constexpr IID value = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
};
// An IID is one 32-bit field, two 16-bit fields and eight single bytes. The last two groups of its
// usual written form therefore go byte by byte into the inner braces, in the order written.
template <> struct InterfaceId<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> {
    static constexpr IID value = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
};
// The compiler can't check these values. One wrong digit still builds, and shows only at run time
// when QueryInterface answers that the interface is not supported.
template <> struct InterfaceId<ICoreWebView2Environment> {
    static constexpr IID value = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
};
template <> struct InterfaceId<ICoreWebView2Controller> {
    static constexpr IID value = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
};
template <> struct InterfaceId<ICoreWebView2> {
    static constexpr IID value = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
};
template <> struct InterfaceId<ICoreWebView2Settings> {
    static constexpr IID value = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
};
// For an interface the program implements, the value is needed the other way round: the runtime
// may query the handler for it, and the handler has to recognise it.
template <> struct InterfaceId<ICoreWebView2NavigationStartingEventHandler> {
    static constexpr IID value = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
};
template <> struct InterfaceId<ICoreWebView2NavigationStartingEventArgs> {
    static constexpr IID value = {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
};
template <> struct InterfaceId<ICoreWebView2WebMessageReceivedEventHandler> {
    static constexpr IID value = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
};
template <> struct InterfaceId<ICoreWebView2WebMessageReceivedEventArgs> {
    static constexpr IID value = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
};
// Differs from the IID of the first version although the leading methods are the same. It names
// the longer method table, so a query with the first IID doesn't entitle the caller to
// `get_AdditionalObjects`.
template <> struct InterfaceId<ICoreWebView2WebMessageReceivedEventArgs2> {
    static constexpr IID value = {0x06fc7ab7, 0xc90c, 0x4297, {0x93, 0x89, 0x33, 0xca, 0x01, 0xcf, 0x6d, 0x5e}};
};
template <> struct InterfaceId<ICoreWebView2ObjectCollectionView> {
    static constexpr IID value = {0x0f36fd87, 0x4f69, 0x4415, {0x98, 0xda, 0x88, 0x8f, 0x89, 0xfb, 0x9a, 0x33}};
};
// Also serves as the type test for items of an object collection: an item that refuses this IID is
// not a file.
template <> struct InterfaceId<ICoreWebView2File> {
    static constexpr IID value = {0xf2c19559, 0x6bc1, 0x4583, {0xa7, 0x57, 0x90, 0x02, 0x1b, 0xe9, 0xaf, 0xec}};
};
template <> struct InterfaceId<ICoreWebView2NewWindowRequestedEventHandler> {
    static constexpr IID value = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
};
template <> struct InterfaceId<ICoreWebView2NewWindowRequestedEventArgs> {
    static constexpr IID value = {0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
};
template <> struct InterfaceId<ICoreWebView2WebResourceRequestedEventHandler> {
    static constexpr IID value = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
};
template <> struct InterfaceId<ICoreWebView2WebResourceRequestedEventArgs> {
    static constexpr IID value = {0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
};
template <> struct InterfaceId<ICoreWebView2WebResourceRequest> {
    static constexpr IID value = {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
};
// The IID belongs to the method table declared above, so the two have to be changed together,
// never one alone.
template <> struct InterfaceId<ICoreWebView2WebResourceResponse> {
    static constexpr IID value = {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

// The loader's one entry point, looked up by this name in WebView2Loader.dll.
inline constexpr const char* create_environment_entry = "CreateCoreWebView2EnvironmentWithOptions";
using CreateEnvironmentFunction =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

} // namespace lorvane::webview2_api

// NOLINTEND(cppcoreguidelines-virtual-class-destructor)
#pragma GCC diagnostic pop
