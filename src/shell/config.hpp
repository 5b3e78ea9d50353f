// The configuration compiled into the program: identity, the one window, the
// page files and their content policy, the window icon, the access list and
// the "shell" plug-in's settings.
// Built once at start by make_context(); read-only afterwards.
#pragma once

#include "shell/access.hpp"
#include "shell/assets.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::shell {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool decorations = true;
    bool centered = false; // false: the window manager places it
    bool visible = true;
};

// Straight (non-premultiplied) RGBA, row after row.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::span<const unsigned char> rgba;
};

struct ShellPluginConfig {
    bool open = false; // true: `open` hands matching addresses to the desktop
};

struct Context {
    Identity identity;
    WindowConfig window;
    FileTable files;
    std::string content_policy; // sent with every page file
    WindowIcon icon;
    std::vector<Grant> grants;
    ShellPluginConfig shell_plugin;
};

// The complete configuration. No input; cannot fail.
Context make_context();

// The shell's read-only core operations granted to the window by default.
std::vector<std::string> default_core_operations();

} // namespace lorvane::shell
