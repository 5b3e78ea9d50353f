// The bridge: a page's call (a name and a JSON argument value) to exactly one
// answer, the same for both backends: the own-origin check, the grant check
// for entries that need one, then the command on its lane. The program's
// commands come from its command table, shared with whoever else holds it; the
// shell's own operations ("core:…", "plugin:…") are entries of the bridge's own
// table that need a grant and run on the caller's thread. The bridge owns the
// lanes: destroying it finishes what was posted to them, then ends them.
#pragma once

#include "commands/dispatcher.hpp"
#include "shell/access.hpp"
#include "shell/command_queue.hpp"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::shell {

// A shell operation: its arguments to a value, or an error text.
using ShellOperation = CommandHandler;
using ShellOperations = std::map<std::string, ShellOperation, std::less<>>;

// Who calls: the window's label and the address of the page it shows.
struct Caller {
    std::string_view window;
    std::string_view page_uri;
};

struct BridgeRequest {
    std::string name;
    Json args;
};

// The message the page's invoke posts: {"cmd": NAME, "args": VALUE}.
[[nodiscard]] std::expected<BridgeRequest, std::string> parse_request(const Json& message);
// The same from the message's JSON text; text that is not JSON, or that holds
// a lone UTF-16 surrogate (which no UTF-8 text can carry), is named as such.
[[nodiscard]] std::expected<BridgeRequest, std::string> parse_message(std::string_view text);

// True when the JSON text holds a \u escape of one half of a UTF-16 surrogate
// pair without the other half beside it.
bool has_lone_surrogate_escape(std::string_view text) noexcept;

// The answer to a message that comes before the window's bridge exists.
inline constexpr std::string_view bridge_not_ready = "the bridge is not ready";

class Bridge {
public:
    // Receives an answer that comes later, from the lane that ran the command.
    using LateAnswer = std::function<void(const Answer& answer)>;

    Bridge(std::shared_ptr<const Dispatcher> commands, std::vector<Grant> grants, ShellOperations operations);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;
    Bridge(Bridge&&) = delete;
    Bridge& operator=(Bridge&&) = delete;
    ~Bridge();

    // The one answer to `request`, run on this thread whatever its lane.
    // Never throws.
    Answer handle(const Caller& caller, const BridgeRequest& request) const noexcept;

    // The answer now when the call is refused or runs on the caller's thread;
    // otherwise nullopt: the command runs on its lane, after those posted there
    // before it, and `later` gets its answer on that lane's thread. Never throws.
    std::optional<Answer> call(const Caller& caller, BridgeRequest request, LateAnswer later) noexcept;

    // Runs `job` on `lane` after what was posted there before it (Lane::caller:
    // here, now), for the window's own uses of the commands beside the page's.
    void post(Lane lane, std::function<void()> job);

private:
    // The entry `request` may run, or the refusal.
    std::expected<const CommandEntry*, Answer> admit(const Caller& caller, std::string_view name) const;

    std::shared_ptr<const Dispatcher> m_commands;
    Dispatcher m_operations; // the shell's own
    std::vector<Grant> m_grants;
    // Last: they end, running what was posted, while everything above is here.
    CommandQueue m_capture_lane;
    CommandQueue m_command_lane;
};

// The reply the page's invoke reads: {"ok":true,"value":VALUE} or
// {"ok":false,"error":"TEXT"}; an error text that is not UTF-8 is repaired.
std::string reply_text(const Answer& answer);

} // namespace lorvane::shell
