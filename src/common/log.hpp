// The process-wide logger. Records go to standard error with a level and a
// target (the module path under "lorvane_desktop"). Which records pass is
// decided once, at install, from LORVANE_LOG; colours from LORVANE_LOG_STYLE.
// Safe to use from any thread; before install() nothing but errors passes.
#pragma once

#include <spdlog/logger.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::log {

inline constexpr std::string_view root = "lorvane_desktop";
inline constexpr std::string_view hardware = "lorvane_desktop::hardware";
inline constexpr std::string_view game_detect = "lorvane_desktop::game_detect";
inline constexpr std::string_view fps_monitor = "lorvane_desktop::fps_monitor";
inline constexpr std::string_view history = "lorvane_desktop::history";

using Level = spdlog::level::level_enum;

// One directive of the filter: a target (empty for every target) and its level.
struct Directive {
    std::string target;
    Level level;
    bool operator==(const Directive&) const = default;
};

// Parses "info" or "lorvane_desktop=debug,lorvane_desktop::hardware=warn".
// Malformed directives are dropped; an empty result means errors only.
std::vector<Directive> parse_filter(std::string_view text);

// The level for `target`: the most specific directive that covers it
// (a directive covers its target and every "::" sub-module of it).
Level level_for(const std::vector<Directive>& directives, std::string_view target);

enum class ColorMode { automatic, always, never };
ColorMode parse_style(std::optional<std::string_view> text);

// The text with what could forge or garble a log line made visible: control
// characters (C0, DEL, C1) as \n, \r, \t, \e or \xNN / \u00NN, and bytes
// that are not UTF-8 as \xNN. Every record's message passes through this, so a
// process name, a path or an address logged as it is cannot start a line of
// its own or send escape sequences to a terminal.
std::string escape_controls(std::string_view text);

// Installs the logger from the environment. Only the first call has effect.
void install();

// The logger of one target, created on first use with its filtered level.
spdlog::logger& get(std::string_view target);

} // namespace lorvane::log
