/*
 * Turns a page's JSON message into a command run and its answer. The message text is parsed into a
 * name and an argument value; admission then checks the calling page's origin, finds the entry and
 * checks the window's grant, and the command runs at once or as a job on one of two lanes. Both
 * ways of running go through the same admission, so a refusal reads alike in each. The answer is
 * written back as JSON text.
 */
#include "shell/bridge.hpp"

#include "common/text.hpp"
#include "shell/origin.hpp"

#include <charconv>

namespace lorvane::shell {
namespace {

// The UTF-16 code unit of the "\uXXXX" escape at the start of `text`.
std::optional<unsigned> escaped_unit(std::string_view text) noexcept {
    if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') {
        return std::nullopt;
    }
    unsigned unit = 0;
    const auto* const first = text.data() + 2;
    const auto* const last = text.data() + 6;
    const auto [end, error] = std::from_chars(first, last, unit, 16);
    if (error != std::errc{} || end != last) {
        return std::nullopt;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

bool has_lone_surrogate_escape(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            continue;
        }
        const auto unit = escaped_unit(text.substr(i));
        if (!unit) {
            ++i; // an escape of two characters ("\\", "\"", ...)
            continue;
        }
        if (is_low_surrogate(*unit)) {
            return true; // no high half came before it
        }
        if (is_high_surrogate(*unit)) {
            const auto next = escaped_unit(text.substr(i + 6));
            if (!next || !is_low_surrogate(*next)) {
                return true;
            }
            i += 6; // the pair's low half
        }
        i += 5;
    }
    return false;
}

std::expected<BridgeRequest, std::string> parse_request(const Json& message) {
    if (!message.is_object()) {
        return std::unexpected("invalid bridge message: not an object");
    }
    const auto name = message.find("cmd");
    if (name == message.end() || !name->is_string()) {
        return std::unexpected("invalid bridge message: no command name");
    }
    // Absent arguments become an empty object; an explicit null stays null.
    const auto args = message.find("args");
    return BridgeRequest{name->get<std::string>(), args == message.end() ? Json::object() : *args};
}

std::expected<BridgeRequest, std::string> parse_message(std::string_view text) {
    const Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded()) {
        if (has_lone_surrogate_escape(text)) {
            return std::unexpected("invalid bridge message: a text holds a lone UTF-16 surrogate, which is not "
                                   "valid Unicode");
        }
        return std::unexpected(std::string("invalid bridge message: not valid JSON"));
    }
    return parse_request(message);
}

Bridge::Bridge(std::shared_ptr<const Dispatcher> commands, std::vector<Grant> grants, ShellOperations operations)
    : m_commands(std::move(commands)), m_grants(std::move(grants)) {
    for (auto& [name, operation] : operations) {
        m_operations.add(name, {.handler = std::move(operation), .needs_grant = true, .lane = Lane::caller});
    }
}

// Members end in reverse order of declaration: the command lane runs out first, then the capture
// lane, with tables and grants still in place. A job left on the capture lane must therefore not
// post to the command lane.
Bridge::~Bridge() = default;

std::expected<const CommandEntry*, Answer> Bridge::admit(const Caller& caller, std::string_view name) const {
    if (!is_own_origin(caller.page_uri)) {
        return std::unexpected(Answer{false, not_allowed_text(name)});
    }
    // The shell's own table is asked first, so on an equal name its entry, which needs a grant,
    // hides the program's command.
    const CommandEntry* entry = m_operations.find(name);
    if (entry == nullptr && m_commands) {
        entry = m_commands->find(name);
    }
    if (entry == nullptr) {
        // A shell operation the window may not call is refused as such, provided or not.
        const bool refused = is_shell_operation(name) && !is_allowed(m_grants, caller.window, name);
        return std::unexpected(Answer{false, refused ? not_allowed_text(name) : not_found_text(name)});
    }
    if (entry->needs_grant && !is_allowed(m_grants, caller.window, name)) {
        return std::unexpected(Answer{false, not_allowed_text(name)});
    }
    return entry;
}

// Ignores the entry's lane, which lets a job already on a lane run a command in place; posting it
// there and waiting would block the lane on itself.
Answer Bridge::handle(const Caller& caller, const BridgeRequest& request) const noexcept {
    try {
        const auto entry = admit(caller, request.name);
        return entry ? run_command(request.name, **entry, request.args) : entry.error();
    } catch (...) {
        return {false, "internal error"};
    }
}

// Exactly one path carries the answer: a returned value means `later` is not called. The job owns
// the request but nothing of `caller`, whose views need to last only for this call.
std::optional<Answer> Bridge::call(const Caller& caller, BridgeRequest request, LateAnswer later) noexcept {
    try {
        const auto entry = admit(caller, request.name);
        if (!entry) {
            return entry.error();
        }
        const CommandEntry& admitted = **entry;
        if (admitted.lane == Lane::caller) {
            return run_command(request.name, admitted, request.args);
        }
        // The tables do not change once built: the entry outlives the lanes.
        (admitted.lane == Lane::capture ? m_capture_lane : m_command_lane)
            .post([&admitted, request = std::move(request), later = std::move(later)] {
                later(run_command(request.name, admitted, request.args));
            });
        return std::nullopt;
    } catch (...) {
        return Answer{false, "internal error"};
    }
}

// Checks neither origin nor grant. An exception from a Lane::caller job reaches the poster, while
// the queue swallows one from a posted job.
void Bridge::post(Lane lane, std::function<void()> job) {
    if (lane == Lane::caller) {
        job();
        return;
    }
    (lane == Lane::capture ? m_capture_lane : m_command_lane).post(std::move(job));
}

std::string reply_text(const Answer& answer) {
    // A success text must already be JSON, since it is inserted unquoted: "true" gives
    // {"ok":true,"value":true}. An error text is free text and goes through the encoder, which
    // escapes its quotes.
    if (answer.ok) {
        return R"({"ok":true,"value":)" + answer.text + "}";
    }
    const Json reply = {{"ok", false}, {"error", to_utf8_lossy(answer.text)}};
    return encode_json(reply).value_or(R"({"ok":false,"error":"internal error"})");
}

} // namespace lorvane::shell
