// The capture hotkey on Windows: RegisterHotKey for the window, WM_HOTKEY to
// the capture lane, and the key kept in hotkey.txt in the data folder (read
// within a cap and never through a link; replaced, never written through one).
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/safe_file.hpp"
#include "shell/webview2/state.hpp"

#include <filesystem>

namespace lorvane::shell {
namespace {

namespace fs = std::filesystem;

// The window's one hotkey.
constexpr int hotkey_id = 1;

std::expected<fs::path, std::string> setting_path() {
    auto dir = data_dir();
    if (!dir) {
        return std::unexpected(dir.error());
    }
    return *dir / hotkey_file_name;
}

// Registers `key` for the window; the reason for the user when it cannot be.
std::expected<void, std::string> register_key(HWND window, const Hotkey& key) {
    // No repeats: a held key would start and stop captures over and over.
    if (RegisterHotKey(window, hotkey_id, key.modifiers | MOD_NOREPEAT, key.key) != 0) {
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_HOTKEY_ALREADY_REGISTERED) {
        return std::unexpected(hotkey_text(key) + " is held by another program: choose another key");
    }
    return std::unexpected("cannot register " + hotkey_text(key) + ": " + win32::system_message(error));
}

Json hotkey_json(const CaptureHotkeyState& hotkey) {
    return {{"key", hotkey_text(hotkey.key)},
            {"registered", hotkey.registered},
            {"error", hotkey.error.empty() ? Json(nullptr) : Json(hotkey.error)}};
}

CommandResult set_capture_hotkey(AppState& state, const Json& args) {
    const auto text = args.is_object() ? args.find("key") : args.end();
    if (text == args.end() || !text->is_string()) {
        return std::unexpected(std::string("set_capture_hotkey needs {\"key\": TEXT}"));
    }
    const auto key = parse_hotkey(text->get<std::string>());
    if (!key) {
        return std::unexpected(key.error());
    }
    if (state.window == nullptr) {
        return std::unexpected(std::string("the window is gone"));
    }
    CaptureHotkeyState& hotkey = state.hotkey;
    if (!hotkey.registered || *key != hotkey.key) {
        if (hotkey.registered) {
            UnregisterHotKey(state.window, hotkey_id);
        }
        if (auto registered = register_key(state.window, *key); !registered) {
            // The key that worked goes on working.
            hotkey.registered = hotkey.registered && register_key(state.window, hotkey.key).has_value();
            return std::unexpected(registered.error() +
                                   (hotkey.registered ? "; " + hotkey_text(hotkey.key) + " stays the key" : ""));
        }
        hotkey.key = *key;
        hotkey.registered = true;
    }
    hotkey.error.clear();
    const auto file = setting_path();
    const auto saved = file ? write_setting_file(*file, hotkey_text(*key)) : std::unexpected(file.error());
    if (!saved) {
        hotkey.error = hotkey_text(*key) + " works until Lorvane closes, but was not kept: " + saved.error();
    }
    log::get(log::root).info("capture hotkey set to {}", hotkey_text(*key));
    return hotkey_json(hotkey);
}

} // namespace

void register_capture_hotkey(AppState& state) {
    CaptureHotkeyState& hotkey = state.hotkey;
    hotkey.key = *parse_hotkey(default_capture_hotkey);
    std::string note; // why the kept key is not used
    const auto file = setting_path();
    // Read one byte past the cap, so hotkey_from_file names a file too long for a key.
    const auto saved = file ? read_setting_file(*file, hotkey_file_cap + 1) : std::unexpected(file.error());
    if (!saved) {
        note = saved.error();
    } else if (*saved) {
        if (auto key = hotkey_from_file(**saved)) {
            hotkey.key = *key;
        } else {
            note = "the key kept in " + std::string(hotkey_file_name) + " is not used (" + key.error() + ")";
        }
    }
    const auto registered = register_key(state.window, hotkey.key);
    hotkey.registered = registered.has_value();
    hotkey.error = registered ? note : registered.error();
    if (!note.empty() && registered) {
        hotkey.error += "; " + hotkey_text(hotkey.key) + " is the key";
    }
    auto& log = log::get(log::root);
    if (hotkey.registered) {
        log.info("capture hotkey {} registered", hotkey_text(hotkey.key));
    } else {
        log.warn("capture hotkey not registered: {}", hotkey.error);
    }
}

void unregister_capture_hotkey(AppState& state) {
    if (state.hotkey.registered && state.window != nullptr) {
        UnregisterHotKey(state.window, hotkey_id);
        state.hotkey.registered = false;
    }
}

void on_capture_hotkey(AppState& state) {
    if (state.bridge) {
        press_capture_hotkey(*state.bridge, state.context.window.label, state.detected_game, state.hub);
    }
}

ShellOperations capture_hotkey_operations(AppState& state) {
    return {
        {"get_capture_hotkey", [&state](const Json&) -> CommandResult { return hotkey_json(state.hotkey); }},
        {"set_capture_hotkey", [&state](const Json& args) { return set_capture_hotkey(state, args); }},
    };
}

} // namespace lorvane::shell
