// The bridge over web messages: the page posts {id, cmd, args}; a command of
// the program runs on the command thread (the window never waits for it), the
// shell's own operations here; the one answer goes through the window's thread
// to the page as the web message {id, ok, value | error}.
#include "common/log.hpp"
#include "shell/access.hpp"
#include "shell/origin.hpp"
#include "shell/webview2/state.hpp"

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
    auto request = parse_request(message);
    if (!request.has_value()) {
        answer_call(state, *id, {false, request.error()}, "?");
    } else if (!state.bridge.has_value() || !state.commands) {
        answer_call(state, *id, {false, std::string(bridge_not_ready)}, request->name);
    } else if (is_shell_operation(request->name)) {
        // The shell's own operations are quick and belong to the window's thread.
        answer_call(state, *id, state.bridge->handle({state.context.window.label, source}, *request), request->name);
    } else {
        state.commands->post([&state, id = *id, call = std::move(*request), source] {
            const Answer answer = state.bridge->handle({state.context.window.label, source}, call);
            answer_call(state, id, answer, call.name);
        });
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
