// `lorvane-cli history | show ID | export ID [FILE] | delete ID`: the capture
// history without a window. Answers as JSON (history, show), a path (export)
// or the capture deleted, in words (delete).
#include "cli/tools.hpp"
#include "commands/capture_history.hpp"
#include "commands/dispatcher.hpp"
#include "common/json.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

namespace lorvane::cli {
namespace {

int usage(std::string_view tool) {
    std::fprintf(stderr,
                 "lorvane-cli: %.*s: wrong arguments\n"
                 "usage: lorvane-cli history\n"
                 "       lorvane-cli show ID\n"
                 "       lorvane-cli export ID [FILE]\n"
                 "       lorvane-cli delete ID\n",
                 static_cast<int>(tool.size()), tool.data());
    return exit_usage;
}

std::optional<std::int64_t> parse_id(std::string_view text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc{} || end != text.data() + text.size() || id <= 0) {
        return std::nullopt;
    }
    return id;
}

int print(const std::expected<Json, std::string>& answer) {
    if (!answer) {
        print_error(answer.error());
        return exit_failed;
    }
    const auto text = encode_json(*answer);
    if (!text) {
        print_error(text.error());
        return exit_failed;
    }
    std::printf("%s\n", text->c_str());
    return exit_ok;
}

// "2026-12-17 13:02" in local time; empty for a time beyond what the
// calendar functions take (the file is outside input).
std::string local_minute(std::int64_t unix_ms) {
    constexpr std::int64_t year_10000_ms = 253'402'300'800'000;
    if (unix_ms <= -year_10000_ms || unix_ms >= year_10000_ms) {
        return {};
    }
    const auto secs = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(unix_ms)).count();
    try {
        return fmt::format("{:%Y-%m-%d %H:%M}", fmt::localtime(static_cast<std::time_t>(secs)));
    } catch (const fmt::format_error&) {
        return {};
    }
}

const Json* listed_capture(const Json& captures, std::int64_t id) {
    for (const auto& capture : captures) {
        const auto found = capture.find("id");
        if (found != capture.end() && *found == id) {
            return &capture;
        }
    }
    return nullptr;
}

std::string text_of(const Json& capture, const char* key) {
    const auto value = capture.find(key);
    return value != capture.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// " (vkcube, 2026-12-17 13:02)": the capture's name and local start time, as
// the history lists them; empty when it cannot be listed or is not there.
std::string describe_capture(CaptureHistory& history, std::int64_t id) {
    const auto captures = history.list();
    const Json* capture = captures ? listed_capture(*captures, id) : nullptr;
    if (capture == nullptr) {
        return {};
    }
    std::string name = text_of(*capture, "game_name");
    if (name.empty()) {
        name = text_of(*capture, "process_name");
    }
    // A process name is whatever the game called itself: no control
    // characters reach the terminal.
    std::ranges::replace_if(
        name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }, '?');
    const auto started = capture->find("started_at_ms");
    const std::string when =
        started != capture->end() && started->is_number_integer() ? local_minute(started->get<std::int64_t>()) : "";
    if (name.empty() || when.empty()) {
        return name.empty() && when.empty() ? std::string() : fmt::format(" ({})", name + when);
    }
    return fmt::format(" ({}, {})", name, when);
}

} // namespace

int run_history(std::string_view tool, std::span<const std::string_view> args) {
    CaptureHistory history;
    if (tool == "history") {
        return args.empty() ? print(history.list()) : usage(tool);
    }
    const auto id = args.empty() ? std::nullopt : parse_id(args[0]);
    if (!id) {
        std::fprintf(stderr, "lorvane-cli: %.*s needs a capture id (a whole number from 1)\n",
                     static_cast<int>(tool.size()), tool.data());
        return exit_usage;
    }
    if (tool == "show" && args.size() == 1) {
        return print(history.get(*id));
    }
    if (tool == "delete" && args.size() == 1) {
        // Looked up first: once deleted, nothing is left to name.
        const std::string what = describe_capture(history, *id);
        const auto removed = history.remove(*id);
        if (!removed) {
            print_error(removed.error());
            return exit_failed;
        }
        std::printf("%s\n", fmt::format("deleted capture {}{}", *id, what).c_str());
        return exit_ok;
    }
    if (tool == "export" && args.size() <= 2) {
        // The argument is UTF-8 on every platform; a char path would read it in
        // the system's code page on Windows.
        const auto file = args.size() == 2
                              ? std::optional<std::filesystem::path>(std::u8string(args[1].begin(), args[1].end()))
                              : std::nullopt;
        const auto path = history.export_csv(*id, file);
        if (!path) {
            print_error(path.error());
            return exit_failed;
        }
        std::printf("%s\n", path->string().c_str());
        return exit_ok;
    }
    return usage(tool);
}

} // namespace lorvane::cli
