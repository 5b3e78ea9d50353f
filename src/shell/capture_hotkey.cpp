/*
 * Converts a hotkey between its text and its system codes, and carries out a press of it. Parsing
 * reads modifiers up to the last "+" and then one key; the settings file's first line goes through
 * the same parser. A press becomes one job on the bridge's capture lane, which asks whether a
 * capture runs and then stops it or starts one for the detected game. Those commands run inside
 * that job, so no other job of the lane can come between the question and the action. The outcome
 * is logged and, if there is a sink, sent as an event.
 */
#include "shell/capture_hotkey.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "shell/origin.hpp"

#include <array>
#include <cctype>

namespace lorvane::shell {
namespace {

struct Modifier {
    std::string_view name;
    unsigned bit;
};

// In the order hotkey_text writes them.
constexpr std::array<Modifier, 4> modifiers = {{
    {"Ctrl", hotkey_modifier::control},
    {"Alt", hotkey_modifier::alt},
    {"Shift", hotkey_modifier::shift},
    {"Win", hotkey_modifier::win},
}};

// The function keys' codes run without a gap from 0x70 (F1) to 0x87 (F24). The codes of digits and
// letters, 0x30 to 0x5A, all lie below, and parse_hotkey relies on that to tell the two kinds
// apart.
constexpr unsigned key_f1 = 0x70;
constexpr unsigned function_keys = 24;

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes above 0x7F are where char is signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<unsigned> modifier_bit(std::string_view part) {
    const std::string name = upper(part);
    // A second spelling, accepted on reading only: hotkey_text writes "Ctrl" for the same bit.
    if (name == "CONTROL") {
        return hotkey_modifier::control;
    }
    for (const auto& modifier : modifiers) {
        if (name == upper(modifier.name)) {
            return modifier.bit;
        }
    }
    return std::nullopt;
}

// F1-F24, A-Z, 0-9 (their virtual-key codes are the letters' and digits' own).
std::optional<unsigned> key_code(std::string_view part) {
    const std::string name = upper(part);
    if (name.size() == 1 && (std::isupper(static_cast<unsigned char>(name[0])) != 0 ||
                             std::isdigit(static_cast<unsigned char>(name[0])) != 0)) {
        return static_cast<unsigned>(name[0]);
    }
    // Admits "F" with one or two digits and no leading zero, so stoul cannot throw or overflow.
    // "F24" gives 0x70 + 24 - 1 = 0x87; "F0", "F01" and "F25" are refused, and a lone "F" was
    // already taken as the letter.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' &&
        std::isdigit(static_cast<unsigned char>(name[1])) != 0 && name[1] != '0' &&
        (name.size() == 2 || std::isdigit(static_cast<unsigned char>(name[2])) != 0)) {
        const unsigned number = static_cast<unsigned>(std::stoul(name.substr(1)));
        if (number >= 1 && number <= function_keys) {
            return key_f1 + number - 1;
        }
    }
    return std::nullopt;
}

std::string key_name(unsigned key) {
    if (key >= key_f1 && key < key_f1 + function_keys) {
        return "F" + std::to_string(key - key_f1 + 1);
    }
    return {static_cast<char>(key)};
}

Json press_result(std::string_view action, const Answer& answer, const std::optional<std::string>& process_name) {
    return {{"action", action},
            {"ok", answer.ok},
            {"process_name", process_name ? Json(*process_name) : Json(nullptr)},
            {"error", answer.ok ? Json(nullptr) : Json(to_utf8_lossy(answer.text))}};
}

// What one press did, run on the capture lane.
Json press(const Bridge& bridge, const std::string& window, const DetectedGame& detected_game) {
    // The press calls as the page would: admit looks at the page address before anything else, so
    // the caller needs one, and the window's grants apply as usual.
    const Caller caller{window, start_address};
    const Answer status = bridge.handle(caller, {"get_fps_status", Json::object()});
    if (!status.ok) {
        return press_result("start", status, std::nullopt);
    }
    // An answer's text is JSON, so a running capture reads as the bare word true; any other value
    // leads to a start.
    if (status.text == "true") {
        const Answer stopped = bridge.handle(caller, {"stop_fps_monitor", Json::object()});
        std::optional<std::string> name;
        if (stopped.ok) {
            // The name only adds to the report: if the figures cannot be parsed or lack it, the
            // stop still counts as done and the name is null.
            const Json figures = Json::parse(stopped.text, nullptr, false);
            if (figures.is_object() && figures.contains("process_name") && figures["process_name"].is_string()) {
                name = figures["process_name"].get<std::string>();
            }
        }
        return press_result("stop", stopped, name);
    }
    // Asked only when no capture runs, and on the capture lane's thread, so the function must be
    // callable from there. An empty function counts as no game.
    const auto game = detected_game ? detected_game() : std::nullopt;
    if (!game) {
        return press_result("start", {false, std::string(no_game_text)}, std::nullopt);
    }
    const Answer started = bridge.handle(caller, {"start_fps_monitor", {{"processName", *game}}});
    return press_result("start", started, game);
}

} // namespace

// Takes one part per turn and collects the modifier bits. "Ctrl+Shift+F9" sets 0x2, then 0x4,
// giving 0x6, and the last part gives key 0x78. An empty part, as in "Ctrl++A", is refused as an
// unknown modifier.
std::expected<Hotkey, std::string> parse_hotkey(std::string_view text) {
    // For the messages only, cut to 64 bytes; the parsing below uses the whole text.
    const std::string shown(trim(text).substr(0, 64));
    if (shown.empty()) {
        return std::unexpected(std::string("no key was given"));
    }
    Hotkey hotkey;
    std::string_view rest = text;
    while (true) {
        const auto plus = rest.find('+');
        const std::string_view part = trim(rest.substr(0, plus));
        if (plus == std::string_view::npos) {
            const auto key = key_code(part);
            if (!key) {
                return std::unexpected("\"" + shown + "\" does not end in a key of F1-F24, A-Z or 0-9");
            }
            hotkey.key = *key;
            break;
        }
        const auto bit = modifier_bit(part);
        if (!bit) {
            return std::unexpected("\"" + std::string(part.substr(0, 32)) + "\" in \"" + shown +
                                   "\" is not one of Ctrl, Alt, Shift, Win");
        }
        // Compares bits, not spellings, so "Ctrl+Control+F9" is a repeat too.
        if ((hotkey.modifiers & *bit) != 0) {
            return std::unexpected("\"" + shown + "\" names a modifier twice");
        }
        hotkey.modifiers |= *bit;
        rest.remove_prefix(plus + 1);
    }
    // Shift alone does not lift the refusal, since Shift with a letter is still typing: "Shift+A"
    // fails, while "Ctrl+A" and a bare "F11" pass.
    const bool character = hotkey.key < key_f1;
    if (character &&
        (hotkey.modifiers & (hotkey_modifier::control | hotkey_modifier::alt | hotkey_modifier::win)) == 0) {
        return std::unexpected("\"" + shown + "\" would take a key used for typing: add Ctrl, Alt or Win");
    }
    return hotkey;
}

std::string hotkey_text(const Hotkey& hotkey) {
    std::string text;
    for (const auto& modifier : modifiers) {
        if ((hotkey.modifiers & modifier.bit) != 0) {
            text += std::string(modifier.name) + "+";
        }
    }
    return text + key_name(hotkey.key);
}

std::expected<Hotkey, std::string> hotkey_from_file(std::string_view content) {
    if (content.size() > hotkey_file_cap) {
        return std::unexpected(std::string("the file is too long for a key"));
    }
    // Only the first line counts, with either line ending. A file that starts with an empty line
    // gives the "no key was given" error even if a key follows.
    const auto line = content.substr(0, content.find_first_of("\r\n"));
    return parse_hotkey(line);
}

void press_capture_hotkey(Bridge& bridge, std::string window, DetectedGame detected_game,
                          std::shared_ptr<EventSink> events) {
    // The job may hold the bridge by reference because the bridge runs its posted jobs before its
    // lanes end; everything else is owned by the job.
    bridge.post(Lane::capture, [&bridge, window = std::move(window), detected_game = std::move(detected_game),
                                events = std::move(events)] {
        try {
            const Json result = press(bridge, window, detected_game);
            log::get(log::root).info("capture hotkey: {}", encode_json(result).value_or("?"));
            if (events) {
                events->emit(hotkey_event, result);
            }
        } catch (const std::exception& e) {
            // Without this the queue would swallow the exception unseen. No event is sent if the
            // failure came before the emit.
            log::get(log::root).error("capture hotkey: {}", e.what());
        }
    });
}

} // namespace lorvane::shell
