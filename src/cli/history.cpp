// `lorvane-cli history | show ID | export ID [FILE] | delete ID`: the capture
// history without a window. Answers as JSON (history, show) or a path.
#include "cli/tools.hpp"
#include "commands/capture_history.hpp"
#include "commands/dispatcher.hpp"
#include "common/json.hpp"

#include <charconv>
#include <cstdio>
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
        const auto removed = history.remove(*id);
        return print(removed ? std::expected<Json, std::string>(Json(nullptr)) : std::unexpected(removed.error()));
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
