// The "shell" plug-in: the link-opening script run in every page, and the
// `open` operation that hands an allowed address to the desktop's default
// handler. The handler itself is injected, so the rule is testable without a
// desktop. Operations run on the main thread.
#pragma once

#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/open_rule.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace lorvane::shell {

struct Plugin {
    std::string page_script; // run in every page once its document starts
    ShellOperations operations;
};

// Hands one address to the desktop, as a single argument; an error text on failure.
using AddressOpener = std::function<std::expected<void, std::string>(const std::string& address)>;

inline constexpr std::string_view open_operation = "plugin:shell|open";

Plugin make_shell_plugin(const ShellPluginConfig& config, AddressOpener opener);

// `operation` run only when `user_asked(args)` says the user's own action
// asked for it (the window: a click on the link to that address, once);
// otherwise refused, so no script alone can reach it.
ShellOperation require_user_action(ShellOperation operation, std::function<bool(const Json& args)> user_asked);

// Puts `open` (when `operations` has it) behind `gate`: it opens only an
// address the user's own click on a link asked for, once. Answers the gated
// operation, which the backend also runs for the links its engine asks to
// follow out of the window, so the page's calls and the engine's requests
// pass one rule; an empty operation when there is no `open`.
// Main thread only, as the gate.
ShellOperation gate_open(ShellOperations& operations, LinkClickGate& gate);

// A link the engine asks to follow out of the window (a new window, or a
// navigation away), passed to the gated `open`; what came of it is logged.
void follow_link(const ShellOperation& open, const std::string& address);

inline constexpr std::string_view no_user_action_text =
    "the address was not opened: no click of the user on a link to it asked for it";

// The shell's read-only operations on the application's identity.
ShellOperations app_operations(const Identity& identity);

// The link-opening page script (generated from link_opener.js).
std::string_view link_opener_script() noexcept;

} // namespace lorvane::shell
