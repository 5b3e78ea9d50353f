// The bridge over web messages: the page posts {id, cmd, args}; a command of
// the program runs on its lane (the window never waits for it), the shell's
// own operations and refusals here; the one answer goes through the window's thread
// to the page as the web message {id, ok, value | error}.
#include "common/log.hpp"
#include "shell/origin.hpp"
#include "shell/webview2/state.hpp"

#include <algorithm>

namespace lorvane::shell {
namespace {

using MessageReceived = Handler<api::ICoreWebView2WebMessageReceivedEventHandler, api::ICoreWebView2*,
                                api::ICoreWebView2WebMessageReceivedEventArgs*>;

// The answer's text with the call's id in front, so the page can settle the right call.
std::string answer_message(const Json& id, const Answer& answer) {
    const std::string reply = reply_text(answer); // {"ok":…}
    return R"({"id":)" + encode_json(id).value_or("null") + "," + reply.substr(1);
}

// Any thread: the answer, sent to the page by the window's thread.
void answer_call(const AppState& state, const Json& id, const Answer& answer, std::string_view name) {
    log::get(log::root).debug("bridge call {} settled: {}", name, answer.ok ? "resolved" : "rejected");
    if (!state.hub->post(deliver_answer_message, std::make_unique<std::string>(answer_message(id, answer)))) {
        log::get(log::root).debug("bridge call {}: the window is gone, answer dropped", name);
    }
}

// Files a drop hands over at most; more wait for another drop.
constexpr UINT32 most_dropped = 64;

// {"files_dropped": true} with the page's File objects beside it: the files the
// user dropped on the page (the engine gives the page no path, the window does).
// Their paths reach the page as the event "files-dropped", as on Linux.
void on_files_dropped(const AppState& state, api::ICoreWebView2WebMessageReceivedEventArgs* args) {
    ComPtr<api::ICoreWebView2WebMessageReceivedEventArgs2> with_objects;
    ComPtr<api::ICoreWebView2ObjectCollectionView> objects;
    UINT32 count = 0;
    if (FAILED(args->QueryInterface(api::InterfaceId<api::ICoreWebView2WebMessageReceivedEventArgs2>::value,
                                    with_objects.out_void())) ||
        FAILED(with_objects->get_AdditionalObjects(objects.out())) || !objects || FAILED(objects->get_Count(&count))) {
        log::get(log::root).info("a drop without files ignored");
        return;
    }
    Json paths = Json::array();
    for (UINT32 i = 0; i < std::min(count, most_dropped); ++i) {
        ComPtr<IUnknown> object;
        ComPtr<api::ICoreWebView2File> file;
        LPWSTR raw = nullptr;
        if (FAILED(objects->GetValueAtIndex(i, object.out())) || !object ||
            FAILED(object->QueryInterface(api::InterfaceId<api::ICoreWebView2File>::value, file.out_void())) ||
            FAILED(file->get_Path(&raw))) {
            continue;
        }
        const std::wstring wide = raw != nullptr ? std::wstring(raw) : std::wstring();
        std::string path = take_string(raw);
        // A name the conversion had to mend would name another file.
        if (!path.empty() && win32::widen(path) == wide) {
            paths.push_back(std::move(path));
        }
    }
    if (!paths.empty()) {
        state.hub->emit("files-dropped", Json{{"paths", std::move(paths)}});
    }
}

HRESULT on_message(AppState& state, api::ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw = nullptr;
    args->get_Source(&raw);
    const std::string source = take_string(raw);
    if (!is_own_origin(source)) {
        // Nothing runs and nothing is answered for a page that is not ours.
        log::get(log::root).warn("bridge message from {} ignored: not a page of this program", source);
        return S_OK;
    }
    raw = nullptr;
    args->get_WebMessageAsJson(&raw);
    const Json message = Json::parse(take_string(raw), nullptr, false);
    if (const auto dropped = message.is_object() ? message.find("files_dropped") : message.end();
        dropped != message.end() && dropped->is_boolean() && dropped->get<bool>()) {
        on_files_dropped(state, args);
        return S_OK;
    }
    const auto id = message.is_object() ? message.find("id") : message.end();
    if (id == message.end() || !id->is_number_integer()) {
        log::get(log::root).warn("bridge message without a call id ignored");
        return S_OK;
    }
    auto request = parse_request(message);
    if (!request.has_value()) {
        answer_call(state, *id, {false, request.error()}, "?");
    } else if (!state.bridge.has_value()) {
        answer_call(state, *id, {false, std::string(bridge_not_ready)}, request->name);
    } else {
        const std::string name = request->name;
        const auto now = state.bridge->call(
            {state.context.window.label, source}, std::move(*request),
            [&state, id = *id, name](const Answer& answer) { answer_call(state, id, answer, name); });
        if (now) {
            answer_call(state, *id, *now, name);
        }
    }
    return S_OK;
}

} // namespace

void connect_bridge(AppState& state) {
    api::EventRegistrationToken token{};
    state.view->add_WebMessageReceived(
        MessageReceived::make([&state](api::ICoreWebView2*, api::ICoreWebView2WebMessageReceivedEventArgs* args) {
            return on_message(state, args);
        }).get(),
        &token);
}

} // namespace lorvane::shell
