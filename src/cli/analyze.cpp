// `lorvane-cli analyze FILE [--process NAME]`: the figures of a capture that
// already exists (a PresentMon CSV or a MangoHud log), as `capture` prints them:
// a table on a terminal, JSON for a script.
#include "cli/output.hpp"
#include "cli/tools.hpp"
#include "frames/capture_file.hpp"

#include <cstdio>
#include <optional>
#include <string>

namespace lorvane::cli {
namespace {

struct AnalyzeArgs {
    std::string file;
    std::optional<std::string> process;
};

std::optional<AnalyzeArgs> parse_analyze_args(std::span<const std::string_view> args) {
    AnalyzeArgs parsed;
    bool have_file = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--process" && i + 1 < args.size() && !parsed.process) {
            parsed.process = std::string(args[++i]);
        } else if (!have_file && !args[i].starts_with("--")) {
            parsed.file = std::string(args[i]);
            have_file = true;
        } else {
            return std::nullopt;
        }
    }
    return have_file ? std::optional(parsed) : std::nullopt;
}

} // namespace

int run_analyze(std::span<const std::string_view> all_args) {
    bool json = false;
    const auto args = without_json_option(all_args, json);
    const auto parsed = parse_analyze_args(args);
    if (!parsed) {
        std::fputs("lorvane-cli: analyze needs one capture file and an optional --process NAME\n"
                   "usage: lorvane-cli analyze FILE [--process NAME] [--json]\n",
                   stderr);
        return exit_usage;
    }
    const auto figures = fps_monitor::analyze_capture_file(parsed->file, parsed->process);
    if (!figures) {
        print_error(figures.error());
        return exit_failed;
    }
    return print_answer(fps_monitor::to_json(*figures), json, Table::figures);
}

} // namespace lorvane::cli
