// The bridge's request handling: a page's call (a name and a JSON argument
// value) to exactly one answer. The program's commands go to the dispatcher;
// the shell's own operations ("core:…", "plugin:…") and the commands beyond
// the nine pass the access list first. Only pages of the program's own origin
// may call anything. Holds no state between calls; the window runs shell
// operations on the main thread and commands on its command thread.
#pragma once

#include "commands/dispatcher.hpp"
#include "shell/access.hpp"

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::shell {

// A shell operation: its arguments to a value, or an error text.
using ShellOperation = std::function<std::expected<Json, std::string>(const Json& args)>;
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

// The answer to a message that comes before the window's bridge exists.
inline constexpr std::string_view bridge_not_ready = "the bridge is not ready";

class Bridge {
public:
    Bridge(const Dispatcher& dispatcher, std::vector<Grant> grants, ShellOperations operations);

    // The one answer to `request`. Never throws.
    Answer handle(const Caller& caller, const BridgeRequest& request) const noexcept;

private:
    Answer run_shell_operation(const Caller& caller, const BridgeRequest& request) const;

    const Dispatcher& m_dispatcher;
    std::vector<Grant> m_grants;
    ShellOperations m_operations;
};

// The reply the page's invoke reads: {"ok":true,"value":VALUE} or
// {"ok":false,"error":"TEXT"}; an error text that is not UTF-8 is repaired.
std::string reply_text(const Answer& answer);

} // namespace lorvane::shell
