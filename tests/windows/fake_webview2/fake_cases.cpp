// The page's side of the window tests, played through the program's own
// handlers once it has navigated: navigations, page-file requests, web
// messages, new-window requests and the shared policy cases; then it waits for a watcher event and
// closes the window.
#include "fake.hpp"

#include "lorvane/page_names.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace lorvane::fake {
namespace {

// The origin carries no trailing slash, so the code that builds on it appends a path with its own
// leading one: own plus "/index.html" is a full page address, while own plus "index.html" would
// run into the host name.
constexpr std::string_view own = "https://lorvane.localhost";

// Carries one navigation to the handler and brings its verdict back. The handler sees only the
// interface; the case reads the result through cancelled() once Invoke has returned, so the object
// must stay referenced until then.
class NavigationArgs final : public Object<api::ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationArgs(std::string uri, bool user = false) : m_uri(std::move(uri)), m_user(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(m_uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = m_user ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(api::ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        *value = m_cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        // The last value put here wins. m_cancel starts as FALSE, so a handler that never calls
        // this, or no handler at all, leaves the navigation recorded as not cancelled.
        m_cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = 1;
        return S_OK;
    }
    bool cancelled() const { return m_cancel != FALSE; }

private:
    std::string m_uri;
    bool m_user;
    BOOL m_cancel = FALSE;
};

// The source is given per message rather than fixed, so the same handler can be shown a message
// from the program's own page and one from a foreign page with nothing else changed.
class MessageArgs final : public Object<api::ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::string source, std::string json) : m_source(std::move(source)), m_json(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = co_string(m_source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = co_string(m_json);
        return S_OK;
    }
    // The messages played here are JSON objects, not plain strings, and E_INVALIDARG is the answer
    // WebView2 gives for a message that is not a string. A handler has to read them with
    // get_WebMessageAsJson.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return E_INVALIDARG; }

private:
    std::string m_source;
    std::string m_json;
};

// A DOM File object the page passed beside a message.
class FileObject final : public Object<api::ICoreWebView2File> {
public:
    // The path is kept as narrow text and becomes a fresh wide copy in get_Path, which the caller
    // frees.
    explicit FileObject(std::string path) : m_path(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) override {
        *path = co_string(m_path);
        return S_OK;
    }

private:
    std::string m_path;
};

// Owns one reference to each object in it. The constructor takes over the references the caller
// holds and adds none, so objects fresh from new can be passed straight in and must not be
// released by the caller afterwards.
class ObjectList final : public Object<api::ICoreWebView2ObjectCollectionView> {
public:
    explicit ObjectList(std::vector<IUnknown*> objects) : m_objects(std::move(objects)) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        *count = static_cast<UINT32>(m_objects.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
        // Valid indexes run from 0 to size minus 1. With three objects, index 2 succeeds and index
        // 3 gives E_INVALIDARG with the out pointer untouched; an empty list refuses index 0 too.
        if (index >= m_objects.size()) {
            return E_INVALIDARG;
        }
        *value = m_objects[index];
        (*value)->AddRef();
        return S_OK;
    }

private:
    // Runs from the last Release through the virtual destructor of Object, and gives back the
    // references taken over in the constructor. An object that a handler still holds a reference
    // to outlives the list.
    ~ObjectList() override {
        for (auto* object : m_objects) {
            object->Release();
        }
    }
    std::vector<IUnknown*> m_objects;
};

// A message with the page's DOM objects beside it, as the engine passes
// postMessageWithAdditionalObjects: one object answering both message interfaces.
class MessageWithObjects final : public Object<api::ICoreWebView2WebMessageReceivedEventArgs2> {
public:
    // Wraps the objects in a new list whose starting reference belongs to this message. Ownership
    // thus runs from the message to the list to the objects, and one final Release of the message
    // unwinds the whole chain unless a handler kept something.
    MessageWithObjects(std::string source, std::string json, std::vector<IUnknown*> objects)
        : m_source(std::move(source)), m_json(std::move(json)), m_objects(new ObjectList(std::move(objects))) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // The base class answers only for IUnknown and the interface it was instantiated with,
        // here the second message interface. The first one needs its own branch, or a handler
        // asking for it would get E_NOINTERFACE.
        if (IsEqualIID(iid, api::InterfaceId<api::ICoreWebView2WebMessageReceivedEventArgs>::value)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = co_string(m_source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = co_string(m_json);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE get_AdditionalObjects(api::ICoreWebView2ObjectCollectionView** objects) override {
        *objects = m_objects;
        // The caller gets its own reference to release; the message keeps the one it drops in its
        // destructor.
        m_objects->AddRef();
        return S_OK;
    }
    // The handler takes the first interface: the same object, its methods first in the table.
    api::ICoreWebView2WebMessageReceivedEventArgs* as_message() {
        // This works only while the second interface's method table begins with the methods of the
        // first in the same order. Changing the order in the interface declarations would make
        // calls through this pointer land on the wrong methods. No reference is added, so the
        // result lives as long as the object.
        return reinterpret_cast<api::ICoreWebView2WebMessageReceivedEventArgs*>(this);
    }

private:
    ~MessageWithObjects() override { m_objects->Release(); }
    std::string m_source;
    std::string m_json;
    ObjectList* m_objects;
};

// A new-window request as the engine raises it for a target=_blank link:
// `user` is the engine's word that the user's own click made it.
class NewWindowArgs final : public Object<api::ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::string uri, bool user) : m_uri(std::move(uri)), m_user(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(m_uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(api::ICoreWebView2*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(api::ICoreWebView2**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        // Only stored, for the case to read through handled() after Invoke. It starts as FALSE, so
        // a request that the handler ignores is recorded as not handled.
        m_handled = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = m_handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = m_user ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(api::ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(api::ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
    bool handled() const { return m_handled != FALSE; }

private:
    std::string m_uri;
    bool m_user;
    BOOL m_handled = FALSE;
};

// A plain GET without a body: the method is fixed, get_Content succeeds with a null stream, and
// the setters and headers answer E_NOTIMPL.
class Request final : public Object<api::ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::string uri) : m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(m_uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        *method = co_string("GET");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        *content = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(api::ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

private:
    std::string m_uri;
};

class ResourceArgs final : public Object<api::ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // The request is created with one reference, which this object holds until its destructor;
    // get_Request adds another for its caller.
    explicit ResourceArgs(std::string uri) : m_request(new Request(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(api::ICoreWebView2WebResourceRequest** request) override {
        m_request->AddRef();
        *request = m_request;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(api::ICoreWebView2WebResourceResponse** response) override {
        *response = m_response;
        // Before the handler has set a response, this succeeds with a null pointer, so success
        // alone does not mean there is a response.
        if (m_response != nullptr) {
            m_response->AddRef();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(api::ICoreWebView2WebResourceResponse* response) override {
        // The new response is referenced before the old one is released. If a handler sets the
        // same object twice, the reverse order could destroy it between the two steps.
        response->AddRef();
        if (m_response != nullptr) {
            m_response->Release();
        }
        m_response = response;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(api::ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(api::COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = api::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
        return S_OK;
    }
    // A borrowed pointer with no added reference: use it before releasing the args object. It is
    // null when the handler set no response.
    api::ICoreWebView2WebResourceResponse* response() const { return m_response; }

private:
    ~ResourceArgs() override {
        m_request->Release();
        if (m_response != nullptr) {
            m_response->Release();
        }
    }
    Request* m_request;
    api::ICoreWebView2WebResourceResponse* m_response = nullptr;
};

// Each case runs its own args object through the program's handler.
template <typename Args, typename Handler, typename... Make>
Args* play(api::ICoreWebView2* view, Handler* handler, Make&&... make) {
    // The object starts with one reference, and that reference passes to the caller, who reads the
    // handler's answers from it and then calls Release. Invoke runs synchronously, so the answers
    // are there on return; with a null handler the object comes back with its starting values.
    auto* args = new Args(std::forward<Make>(make)...);
    record({{"what", "case_start"}});
    if (handler != nullptr) {
        handler->Invoke(view, args);
    }
    return args;
}

// In the recorded line "handled" says whether the program had registered a handler, and "cancel"
// what that handler decided. Without a handler both are false, which tells a missing handler apart
// from one that let the navigation pass.
void navigation(api::ICoreWebView2* view, api::ICoreWebView2NavigationStartingEventHandler* handler,
                const std::string& uri, const char* kind, const json& extra = json::object()) {
    auto* args = play<NavigationArgs>(view, handler, uri);
    json line = {{"what", kind}, {"uri", uri}, {"cancel", args->cancelled()}, {"handled", handler != nullptr}};
    // Keys in extra replace keys of the same name already in the line. The policy cases use this
    // to add their case name.
    line.update(extra);
    record(line);
    args->Release();
}

void resource(api::ICoreWebView2* view, const Handlers& handlers, const std::string& uri) {
    auto* args = play<ResourceArgs>(view, handlers.resource, uri);
    // The description has to be taken before Release, which may destroy the response along with
    // the args. A request left unanswered is recorded with a null response.
    record({{"what", "resource"}, {"uri", uri}, {"response", describe_response(args->response())}});
    args->Release();
}

void message(api::ICoreWebView2* view, const Handlers& handlers, const std::string& source, const json& body) {
    // The body is logged as a string holding the serialised JSON, the same text that the handler
    // receives. This line and message_end bracket whatever the program records while it handles
    // the message synchronously.
    record({{"what", "message"}, {"source", source}, {"json", body.dump()}});
    auto* args = play<MessageArgs>(view, handlers.message, source, body.dump());
    args->Release();
    record({{"what", "message_end"}});
}

// Files dropped on the page: the page's message with its File objects beside it.
void drop(api::ICoreWebView2* view, const Handlers& handlers, const std::string& source,
          const std::vector<std::string>& paths) {
    std::vector<IUnknown*> objects;
    for (const auto& path : paths) {
        // The reference from new is not released here: the vector hands it to the message's object
        // list, which releases it.
        objects.push_back(new FileObject(path));
    }
    objects.push_back(new ObjectList({})); // some other DOM object: no file
    record({{"what", "drop"}, {"source", source}, {"paths", paths}});
    auto* args = new MessageWithObjects(source, R"({"files_dropped":true})", std::move(objects));
    record({{"what", "case_start"}});
    if (handlers.message != nullptr) {
        // Invoked directly rather than through play, because the handler takes the first message
        // interface and this class derives from the second, so the pointer must go through
        // as_message.
        handlers.message->Invoke(view, args->as_message());
    }
    args->Release();
}

void new_window(api::ICoreWebView2* view, const Handlers& handlers, const std::string& uri, bool user,
                const std::string& name) {
    auto* args = play<NewWindowArgs>(view, handlers.new_window, uri, user);
    record({{"what", "new_window"}, {"case", name}, {"uri", uri}, {"user", user}, {"handled", args->handled()}});
    args->Release();
}

// The shared policy cases (tests/e2e/window_policy_cases.json, handed over
// by the test in $LORVANE_FAKE_WEBVIEW2_CASES), played where the stand-in can:
// the script, module and fetch cases need an engine that enforces the served
// policy, so the test checks that policy instead.
void play_policy_cases(api::ICoreWebView2* view, const Handlers& handlers) {
    // Without the variable no policy case is played, and the rest of the page still runs. With it,
    // text that is not valid JSON or a missing key makes nlohmann::json throw.
    const char* text = std::getenv("LORVANE_FAKE_WEBVIEW2_CASES");
    if (text == nullptr) {
        return;
    }
    const json table = json::parse(text);
    const std::string outside = table.at("outside");
    // Only open_call cases use up an id, so the first of them gets 100 and the next 101, whatever
    // other kinds stand between. This keeps them apart from ids 1 to 3 of the fixed messages and
    // from those starting at 200.
    int id = 100;
    for (const auto& c : table.at("cases")) {
        const std::string name = c.at("name");
        // This local hides the play template inside the loop; the helpers called below use the
        // template themselves. A value that matches no branch is skipped without a record.
        const std::string play = c.at("play");
        if (play == "outside_frame") {
            // The file name is appended directly, so the table's "outside" value has to bring its
            // own trailing slash.
            navigation(view, handlers.frame_navigation, outside + "frame.html", "frame_navigation", {{"case", name}});
        } else if (play == "script_click" || play == "user_click") {
            // Both click kinds take the same path and differ only in the user flag: user_click
            // passes true, script_click false.
            new_window(view, handlers, c.at("url"), play == "user_click", name);
        } else if (play == "open_call") {
            message(view, handlers, std::string(own) + "/index.html",
                    {{"id", id++}, {"cmd", "plugin:shell|open"}, {"args", {{"url", c.at("url")}}}});
        }
    }
}

// Runs the cases one after another in a fixed order within a single step of the message loop, so
// the log keeps that order. Main-frame and sub-frame navigations go to separate handlers, and each
// gets both an own and a foreign address.
void play_page(api::ICoreWebView2* view, Handlers& handlers) {
    const std::string base(own);
    navigation(view, handlers.navigation, base + "/", "navigation");
    navigation(view, handlers.navigation, "https://evil.example/", "navigation");
    navigation(view, handlers.frame_navigation, "https://evil.example/frame.html", "frame_navigation");
    navigation(view, handlers.frame_navigation, base + "/index.html", "frame_navigation");
    for (const std::string& path :
         {std::string("/index.html"), "/" + std::string(page_names::script), std::string("/no/such/page?x=1")}) {
        resource(view, handlers, base + path);
    }
    message(view, handlers, base + "/index.html", {{"id", 1}, {"cmd", "detect_hardware"}, {"args", json::object()}});
    message(view, handlers, base + "/index.html", {{"id", 2}, {"cmd", "no_such_command"}, {"args", json::object()}});
    // The same kind of call as the two above, but from a foreign source, so the log shows whether
    // the program treats it differently.
    message(view, handlers, "https://evil.example/", {{"id", 3}, {"cmd", "get_fps_status"}, {"args", json::object()}});
    // Two files check that the objects are read by index and not just the first; the second path
    // also takes non-ASCII text through the wide-string conversion.
    drop(view, handlers, base + "/index.html", {"C:\\captures\\run one.csv", "D:\\测试\\两.csv"});
    drop(view, handlers, "https://evil.example/", {"C:\\secret.csv"});
    play_policy_cases(view, handlers);
    // Calls of the page a test hands over in $LORVANE_FAKE_WEBVIEW2_CALLS: a
    // JSON list of {cmd, args}, sent in order with ids from 200.
    if (const char* calls = std::getenv("LORVANE_FAKE_WEBVIEW2_CALLS")) {
        int id = 200;
        for (const auto& call : json::parse(calls)) {
            message(view, handlers, base + "/index.html",
                    {{"id", id++}, {"cmd", call.at("cmd")}, {"args", call.at("args")}});
        }
    }
}

} // namespace

void run_cases(api::ICoreWebView2* view, Handlers& handlers, HWND parent) {
    // This reference keeps the view alive across both delayed steps and is released in the closing
    // one. The handlers are captured by reference instead, so they must still exist when the first
    // step runs.
    view->AddRef();
    later(50, [view, &handlers, parent] {
        play_page(view, handlers);
        record({{"what", "cases_done"}});
        // The watcher's first scan comes about 5 s after start; the test reads
        // the event's script from the log and then ends the program.
        const char* hold = std::getenv("LORVANE_FAKE_WEBVIEW2_HOLD_MS");
        // With the variable set to 6000 the window closes about six seconds after the cases end;
        // unset or not a number, the delay is 0. Even then the closing step goes through later and
        // not straight on. PostMessageW only queues WM_CLOSE, so the view is released before the
        // window handles it.
        later(hold != nullptr ? static_cast<unsigned>(std::atoi(hold)) : 0U, [view, parent] {
            record({{"what", "closing"}});
            PostMessageW(parent, WM_CLOSE, 0, 0);
            view->Release();
        });
    });
}

} // namespace lorvane::fake
