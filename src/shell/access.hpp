// The access list for the shell's own operations ("core:…" and "plugin:…"
// names) and for the program's commands beyond the nine (the capture
// history's). The nine commands need no entry. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::shell {

// Operations that one window may call from the program's own pages.
struct Grant {
    std::string window;
    std::vector<std::string> operations;
};

// True for names that address the shell rather than the program's commands.
bool is_shell_operation(std::string_view name) noexcept;

// Whether `window` may call `operation`; the caller has checked that it shows
// a page of the program's own origin (remote pages get nothing).
bool is_allowed(std::span<const Grant> grants, std::string_view window, std::string_view operation) noexcept;

// The program's commands beyond the nine that the window may call; a command
// beyond the nine that no grant lists is refused like a shell operation.
std::vector<std::string> capture_history_operations();

// "Command NAME not allowed by ACL".
std::string not_allowed_text(std::string_view name);

} // namespace lorvane::shell
