/*
 * Fills in the program's fixed configuration: identity, window, page files with their content
 * policy, icon and access list. The access list starts from the core operations and is extended
 * with plug-in, dialog, history and capture operations before it is moved into a single grant for
 * the one window. The bridge checks calls against such grants, so this list decides what the page
 * may reach beyond commands that need no grant.
 */
#include "shell/config.hpp"

#include "shell/content_policy.hpp"
#include "shell/page_files.hpp"

#include <algorithm>
#include <iterator>

namespace lorvane::shell {

// A name here permits a call but does not provide it: if neither of the bridge's tables has an
// entry for it, the answer is "not found". The other way round, a shell operation that is provided
// but not granted is refused.
std::vector<std::string> default_core_operations() {
    return {// application facts
            "core:app|name", "core:app|version", "core:app|identifier", "core:app|bundle_type",
            "core:app|shell_version", "core:app|listen", "core:app|unlisten",
            // events
            "core:event|listen", "core:event|unlisten", "core:event|emit", "core:event|emit_to",
            // images
            "core:image|new", "core:image|from_bytes", "core:image|from_path", "core:image|rgba", "core:image|size",
            // menus
            "core:menu|new", "core:menu|append", "core:menu|prepend", "core:menu|insert", "core:menu|remove",
            "core:menu|items", "core:menu|get", "core:menu|popup",
            // paths
            "core:path|basename", "core:path|dirname", "core:path|extname", "core:path|is_absolute", "core:path|join",
            "core:path|normalize", "core:path|resolve", "core:path|resolve_directory",
            // shared resources
            "core:resources|close",
            // tray
            "core:tray|set_icon", "core:tray|set_tooltip", "core:tray|set_title", "core:tray|set_visible",
            // web views
            "core:webview|get_all_webviews", "core:webview|webview_position", "core:webview|webview_size",
            "core:webview|internal_toggle_devtools",
            // windows: queries only
            "core:window|available_monitors", "core:window|current_monitor", "core:window|primary_monitor",
            "core:window|cursor_position", "core:window|get_all_windows", "core:window|inner_position",
            "core:window|outer_position", "core:window|inner_size", "core:window|outer_size",
            "core:window|scale_factor", "core:window|theme", "core:window|title", "core:window|is_fullscreen",
            "core:window|is_maximized", "core:window|is_minimized", "core:window|is_focused",
            "core:window|is_decorated", "core:window|is_resizable", "core:window|is_visible",
            "core:window|internal_toggle_maximize"};
}

Context make_context() {
    Context context;
    context.identity = {
        .product_name = "Lorvane",
        .version = "0.1.0",
        .identifier = "com.lorvane.desktop",
    };
    // The label must equal the window named in the grant below, or the grant would belong to no
    // window. Fields not set here keep their defaults: resizable, decorated, visible, and placed
    // by the window manager.
    context.window = {
        .label = "main",
        .title = "Lorvane",
        .width = 1100,
        .height = 720,
        .min_width = 900,
        .min_height = 600,
    };
    context.files = page_files();
    // The hashes must belong to the same build of the page as the files above: a browser blocks an
    // inline script or style whose hash the policy does not list.
    context.content_policy = content_security_policy(page_inline_script_hashes(), page_inline_style_hashes());
    // The icon holds only a view of the pixels, which must outlive the context. At 32 by 32 with
    // four bytes a pixel, that is 4096 bytes.
    context.icon = {.width = 32, .height = 32, .rgba = window_icon_rgba()};
    auto operations = default_core_operations();
    // This grant lets the call through to the plug-in; whether an address is then handed to the
    // desktop is set separately by shell_plugin.open below.
    operations.emplace_back("plugin:shell|open");
    // The file dialogs: a path reaches the page only as the user chose it there.
    operations.emplace_back("plugin:dialog|open");
    operations.emplace_back("plugin:dialog|save");
    operations.emplace_back("save_picture");
    std::ranges::move(capture_history_operations(), std::back_inserter(operations));
    operations.emplace_back("list_capture_targets");
    operations.emplace_back("rename_capture");
    operations.emplace_back("set_capture_note");
    operations.emplace_back("save_capture_file");
    operations.emplace_back("import_capture");
    // The capture hotkey's key (provided by the Windows window only).
    operations.emplace_back("get_capture_hotkey");
    operations.emplace_back("set_capture_hotkey");
    // The automatic capture's setting.
    operations.emplace_back("get_auto_capture");
    operations.emplace_back("set_auto_capture");
    // The list is moved away here, so further operations must be added above this line.
    context.grants = {Grant{.window = "main", .operations = std::move(operations)}};
    context.shell_plugin = {.open = true};
    return context;
}

} // namespace lorvane::shell
