#include "shell/bridge.hpp"

#include "common/text.hpp"
#include "shell/origin.hpp"

namespace lorvane::shell {

std::expected<BridgeRequest, std::string> parse_request(const Json& message) {
    if (!message.is_object()) {
        return std::unexpected("invalid bridge message: not an object");
    }
    const auto name = message.find("cmd");
    if (name == message.end() || !name->is_string()) {
        return std::unexpected("invalid bridge message: no command name");
    }
    const auto args = message.find("args");
    return BridgeRequest{name->get<std::string>(), args == message.end() ? Json::object() : *args};
}

std::expected<BridgeRequest, std::string> parse_message(std::string_view text) {
    Json message;
    try {
        message = Json::parse(text);
    } catch (const Json::parse_error& error) {
        if (std::string_view(error.what()).contains("surrogate")) {
            return std::unexpected("invalid bridge message: a text holds a lone UTF-16 surrogate, which is not "
                                   "valid Unicode");
        }
        return std::unexpected(std::string("invalid bridge message: not valid JSON"));
    }
    return parse_request(message);
}

Bridge::Bridge(const Dispatcher& dispatcher, std::vector<Grant> grants, ShellOperations operations)
    : m_dispatcher(dispatcher), m_grants(std::move(grants)), m_operations(std::move(operations)) {}

Answer Bridge::handle(const Caller& caller, const BridgeRequest& request) const noexcept {
    try {
        if (!is_own_origin(caller.page_uri)) {
            return {false, not_allowed_text(request.name)};
        }
        if (is_shell_operation(request.name)) {
            return run_shell_operation(caller, request);
        }
        if (!find_command(request.name) && m_dispatcher.has_extra(request.name) &&
            !is_allowed(m_grants, caller.window, request.name)) {
            return {false, not_allowed_text(request.name)};
        }
        if (auto answer = m_dispatcher.dispatch(request.name, request.args)) {
            return std::move(*answer);
        }
        return {false, not_found_text(request.name)};
    } catch (...) {
        return {false, "internal error"};
    }
}

Answer Bridge::run_shell_operation(const Caller& caller, const BridgeRequest& request) const {
    if (!is_allowed(m_grants, caller.window, request.name)) {
        return {false, not_allowed_text(request.name)};
    }
    const auto operation = m_operations.find(request.name);
    if (operation == m_operations.end()) {
        return {false, not_found_text(request.name)};
    }
    auto result = operation->second(request.args);
    if (!result) {
        return {false, std::move(result.error())};
    }
    auto text = encode_json(*result);
    return text ? Answer{true, std::move(*text)} : Answer{false, std::move(text.error())};
}

std::string reply_text(const Answer& answer) {
    if (answer.ok) {
        return R"({"ok":true,"value":)" + answer.text + "}";
    }
    const Json reply = {{"ok", false}, {"error", to_utf8_lossy(answer.text)}};
    return encode_json(reply).value_or(R"({"ok":false,"error":"internal error"})");
}

} // namespace lorvane::shell
