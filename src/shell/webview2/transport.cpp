// The bridge over web messages: the page posts {id, cmd, args}; the command
// runs here, on the main thread, and its one answer goes back as the web
// message {id, ok, value | error}.
#include "common/log.hpp"
#include "shell/origin.hpp"
#include "shell/webview2/state.hpp"

namespace lorvane::shell::webview2 {
namespace {

using MessageReceived = Handler<api::ICoreWebView2WebMessageReceivedEventHandler, api::ICoreWebView2*,
                                api::ICoreWebView2WebMessageReceivedEventArgs*>;

// The answer's text with the call's id in front, so the page can settle the right call.
std::string answer_message(const Json& id, const Answer& answer) {
    const std::string reply = reply_text(answer); // {"ok":…}
    return R"({"id":)" + encode_json(id).value_or("null") + "," + reply.substr(1);
}

HRESULT on_message(const AppState& state, api::ICoreWebView2WebMessageReceivedEventArgs* args) {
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
    const auto id = message.is_object() ? message.find("id") : message.end();
    if (id == message.end() || !id->is_number_integer()) {
        log::get(log::root).warn("bridge message without a call id ignored");
        return S_OK;
    }
    const auto request = parse_request(message);
    Answer answer{false, std::string(bridge_not_ready)};
    if (!request.has_value()) {
        answer = {false, request.error()};
    } else if (state.bridge.has_value()) {
        answer = state.bridge->handle({state.context.window.label, source}, *request);
    }
    log::get(log::root).debug("bridge call {} settled: {}", request.has_value() ? request->name : "?",
                              answer.ok ? "resolved" : "rejected");
    if (state.view) {
        state.view->PostWebMessageAsJson(widen(answer_message(*id, answer)).c_str());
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

} // namespace lorvane::shell::webview2
