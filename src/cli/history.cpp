// `lorvane-cli history | show ID | export ID [FILE] [--portable] | delete ID |
// import FILE | note ID TEXT | report ITEM... [FILE]`: the capture history without a
// window. Answers as a table or JSON (history, show), a path (export, report) or what
// was done, in words.
#include "cli/output.hpp"
#include "cli/tools.hpp"
#include "commands/capture_history.hpp"
#include "commands/dispatcher.hpp"
#include "common/json.hpp"
#include "report/report.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::cli {
namespace {

// Turns each tool's words into calls on one CaptureHistory and prints the result as a table, JSON
// or a line of text. Control enters at run_history, which sends import, report and history their
// own way, since they do not start with a capture id; the other tools need a valid id first and
// then share run_on_capture. Words that do not fit end in exit_usage, a request the history
// refuses in exit_failed. Usage texts go to standard error, which keeps standard output for
// answers, and the code is returned here so that callers can return the call itself.
int usage(std::string_view tool) {
    std::fprintf(stderr,
                 "lorvane-cli: %.*s: wrong arguments\n"
                 "usage: lorvane-cli history [--json]\n"
                 "       lorvane-cli show ID [--json]\n"
                 "       lorvane-cli export ID [FILE] [--portable]\n"
                 "       lorvane-cli delete ID\n"
                 "       lorvane-cli import FILE [--process NAME] [--name TEXT]\n"
                 "       lorvane-cli note ID TEXT\n"
                 "       lorvane-cli report ITEM... [FILE]   (ITEM: a capture ID or set:ID; a set alone\n"
                 "                                           gets its own report, several items a comparison)\n",
                 static_cast<int>(tool.size()), tool.data());
    return exit_usage;
}

// Takes the whole word or nothing: "7x", "0", "-4" and a number beyond 64 bits give nullopt.
// parse_item relies on this strictness to tell an id from a file name.
std::optional<std::int64_t> parse_id(std::string_view text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc{} || end != text.data() + text.size() || id <= 0) {
        return std::nullopt;
    }
    return id;
}

// The pointer leads into `captures` and is valid only as long as that list lives; nullptr when no
// entry has the id.
const Json* listed_capture(const Json& captures, std::int64_t id) {
    for (const auto& capture : captures) {
        const auto found = capture.find("id");
        if (found != capture.end() && *found == id) {
            return &capture;
        }
    }
    return nullptr;
}

// A missing key and a value that is not a string, such as null, both give empty text, so get is
// not called on the wrong type.
std::string text_of(const Json& capture, const char* key) {
    const auto value = capture.find(key);
    return value != capture.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// " (vkcube, 2026-12-17 13:02)": the capture's name and local start time, as
// the history lists them; empty when it cannot be listed or is not there.
std::string describe_capture(CaptureHistory& history, std::int64_t id) {
    // Kept in a local because `capture` points into it. A list that cannot be read is treated like
    // a missing capture, so the deletion can go on without a description.
    const auto captures = history.list();
    const Json* capture = captures ? listed_capture(*captures, id) : nullptr;
    if (capture == nullptr) {
        return {};
    }
    std::string name = terminal_text(text_of(*capture, "game_name"));
    // The check follows terminal_text, so a game name that comes out empty also falls back to the
    // process name.
    if (name.empty()) {
        name = terminal_text(text_of(*capture, "process_name"));
    }
    const auto started = capture->find("started_at_ms");
    const std::string when = started != capture->end() && started->is_number_integer()
                                 ? local_time(started->get<std::int64_t>(), false)
                                 : "";
    // With one part missing, joining the two gives just the other, without a stray comma: a name
    // alone becomes " (vkcube)".
    if (name.empty() || when.empty()) {
        return name.empty() && when.empty() ? std::string() : fmt::format(" ({})", name + when);
    }
    return fmt::format(" ({}, {})", name, when);
}

// The argument is UTF-8 on every platform; a char path would read it in the
// system's code page on Windows.
std::filesystem::path path_argument(std::string_view text) {
    return {std::u8string(text.begin(), text.end())};
}

// File and options may come in any order. A second file, a repeated option or an option without a
// value matches none of the accepting branches and ends in the usage text.
int run_import(std::span<const std::string_view> args, CaptureHistory& history) {
    std::optional<std::string_view> file;
    std::optional<std::string> process;
    std::optional<std::string> name;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--process" && i + 1 < args.size() && !process) {
            process = std::string(args[++i]);
        } else if (args[i] == "--name" && i + 1 < args.size() && !name) {
            name = std::string(args[++i]);
        } else if (!file && !args[i].starts_with("--")) {
            file = args[i];
        } else {
            return usage("import");
        }
    }
    if (!file) {
        return usage("import");
    }
    // Process and name stay optional on the way in, so the history can tell "not given" from an
    // empty text.
    const auto id = history.import_file(path_argument(*file), process, name);
    if (!id) {
        print_error(id.error());
        return exit_failed;
    }
    std::printf("saved in the history as capture %lld\n", static_cast<long long>(*id));
    return exit_ok;
}

// "set:ID" names a set of passes, a bare id a capture.
std::optional<ReportItem> parse_item(std::string_view text) {
    constexpr std::string_view set_prefix = "set:";
    const bool set = text.starts_with(set_prefix);
    // "set:12" gives id 12 as a set and "12" gives capture 12; "set:x" and "out.html" give
    // nullopt, which run_report may then take as the file name.
    const auto id = parse_id(set ? text.substr(set_prefix.size()) : text);
    return id ? std::optional(ReportItem{.id = *id, .set = set}) : std::nullopt;
}

// `report ITEM... [FILE]`: items, then a file name when the last word is not one.
int run_report(CaptureHistory& history, std::span<const std::string_view> args) {
    std::vector<ReportItem> items;
    std::optional<std::filesystem::path> file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Tried as an item first, even for the last word: "report 3 4" is two captures, and a file
        // called 4 has to be written as ./4.
        if (const auto item = parse_item(args[i])) {
            // A file name counts only as the last word and after at least one item, so "report
            // out.html" is refused rather than saved with nothing in it.
            items.push_back(*item);
        } else if (i + 1 == args.size() && !items.empty()) {
            file = path_argument(args[i]);
        } else {
            std::fprintf(stderr, "lorvane-cli: report needs capture ids or set:ID (whole numbers from 1), then a "
                                 "file name\n");
            return exit_usage;
        }
    }
    // Checked after all words are read, so the message can tell how many items were given. The
    // limit itself is still allowed.
    if (items.empty() || items.size() > report::max_report_captures) {
        std::fprintf(stderr, "lorvane-cli: report takes 1 to %zu capture ids or sets (%zu given)\n",
                     report::max_report_captures, items.size());
        return exit_usage;
    }
    const auto path = history.save_report(items, file);
    if (!path) {
        print_error(path.error());
        return exit_failed;
    }
    std::printf("%s\n", path->string().c_str());
    return exit_ok;
}

// show, delete, note and export of the capture `id` (args[0]).
int run_on_capture(std::string_view tool, std::int64_t id, std::span<const std::string_view> args,
                   CaptureHistory& history, bool json) {
    // The id is part of `args`, so size 1 means nothing follows it. A tool with the wrong number
    // of words matches no branch and falls through to the usage text at the end.
    if (tool == "show" && args.size() == 1) {
        return print_answer(history.get(id), json, Table::capture);
    }
    if (tool == "delete" && args.size() == 1) {
        // Looked up first: once deleted, nothing is left to name.
        const std::string what = describe_capture(history, id);
        const auto removed = history.remove(id);
        if (!removed) {
            print_error(removed.error());
            return exit_failed;
        }
        std::printf("%s\n", fmt::format("deleted capture {}{}", id, what).c_str());
        return exit_ok;
    }
    if (tool == "note" && args.size() == 2) {
        const auto kept = history.set_note(id, args[1]);
        if (!kept) {
            print_error(kept.error());
            return exit_failed;
        }
        // The wording follows what the history returned, not the text typed: null means that no
        // note is left.
        std::printf("%s\n", fmt::format("capture {}: {}", id, kept->is_null() ? "note removed" : "note saved").c_str());
        return exit_ok;
    }
    std::vector<std::string_view> export_args(args.begin(), args.end());
    // The option is removed wherever it stands, leaving the id and perhaps a file: "5 --portable
    // out" becomes "5 out". The count of removed words tells whether it was there.
    const bool portable = std::erase(export_args, std::string_view("--portable")) > 0;
    if (tool == "export" && export_args.size() <= 2) {
        const auto file = export_args.size() == 2 ? std::optional(path_argument(export_args[1])) : std::nullopt;
        // Both calls take an optional file and return the path, which is then printed alone on its
        // line for a script to pick up.
        const auto path = portable ? history.save_file(id, file, false) : history.export_csv(id, file);
        if (!path) {
            print_error(path.error());
            return exit_failed;
        }
        std::printf("%s\n", path->string().c_str());
        return exit_ok;
    }
    return usage(tool);
}

} // namespace

int run_history(std::string_view tool, std::span<const std::string_view> all_args) {
    // --json only where the answer is a table; export and delete answer a line.
    bool json = false;
    // Other tools get their words untouched, so a note whose text is "--json" keeps it. The copy
    // makes both branches the same type.
    const auto listed = tool == "history" || tool == "show"
                            ? without_json_option(all_args, json)
                            : std::vector<std::string_view>(all_args.begin(), all_args.end());
    // A view into `listed`, which must therefore live until the tool has returned.
    const std::span<const std::string_view> args(listed);
    CaptureHistory history;
    // These tools are handled before the id is parsed, because their first word may be a file or
    // "set:3", or there may be none.
    if (tool == "import") {
        return run_import(args, history);
    }
    if (tool == "report") {
        return run_report(history, args);
    }
    if (tool == "history") {
        return args.empty() ? print_answer(history.list(), json, Table::history) : usage(tool);
    }
    // No word and an unusable word give the same nullopt and so the same message.
    const auto id = args.empty() ? std::nullopt : parse_id(args[0]);
    if (!id) {
        std::fprintf(stderr, "lorvane-cli: %.*s needs a capture id (a whole number from 1)\n",
                     static_cast<int>(tool.size()), tool.data());
        return exit_usage;
    }
    return run_on_capture(tool, *id, args, history, json);
}

} // namespace lorvane::cli
