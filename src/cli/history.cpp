// `lorvane-cli history | show ID | export ID [FILE] | delete ID`: the capture
// history without a window. Answers as a table or JSON (history, show), a
// path (export) or the capture deleted, in words (delete).
#include "cli/output.hpp"
#include "cli/tools.hpp"
#include "commands/capture_history.hpp"
#include "commands/dispatcher.hpp"
#include "common/json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::cli {
namespace {

int usage(std::string_view tool) {
    std::fprintf(stderr,
                 "lorvane-cli: %.*s: wrong arguments\n"
                 "usage: lorvane-cli history [--json]\n"
                 "       lorvane-cli show ID [--json]\n"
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
    std::string name = terminal_text(text_of(*capture, "game_name"));
    if (name.empty()) {
        name = terminal_text(text_of(*capture, "process_name"));
    }
    const auto started = capture->find("started_at_ms");
    const std::string when = started != capture->end() && started->is_number_integer()
                                 ? local_time(started->get<std::int64_t>(), false)
                                 : "";
    if (name.empty() || when.empty()) {
        return name.empty() && when.empty() ? std::string() : fmt::format(" ({})", name + when);
    }
    return fmt::format(" ({}, {})", name, when);
}

} // namespace

int run_history(std::string_view tool, std::span<const std::string_view> all_args) {
    // --json only where the answer is a table; export and delete answer a line.
    bool json = false;
    const auto listed = tool == "history" || tool == "show"
                            ? without_json_option(all_args, json)
                            : std::vector<std::string_view>(all_args.begin(), all_args.end());
    const std::span<const std::string_view> args(listed);
    CaptureHistory history;
    if (tool == "history") {
        return args.empty() ? print_answer(history.list(), json, Table::history) : usage(tool);
    }
    const auto id = args.empty() ? std::nullopt : parse_id(args[0]);
    if (!id) {
        std::fprintf(stderr, "lorvane-cli: %.*s needs a capture id (a whole number from 1)\n",
                     static_cast<int>(tool.size()), tool.data());
        return exit_usage;
    }
    if (tool == "show" && args.size() == 1) {
        return print_answer(history.get(*id), json, Table::capture);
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
