#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "common/text.hpp"
#include "history/portable_file.hpp"
#include "report/report.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lorvane {

CommandEntry history_command(CommandHandler handler) {
    return {.handler = std::move(handler), .needs_grant = true, .lane = Lane::commands};
}

namespace {

// The argument `key` as text: nullopt when absent or null (when `optional`), an error
// text for another type or a missing required one.
std::expected<std::optional<std::string>, std::string> text_arg(const Json& args, const char* key,
                                                                std::string_view command, bool optional) {
    const auto found = args.find(key);
    if ((found == args.end() || found->is_null()) && optional) {
        return std::nullopt;
    }
    if (found == args.end() || !found->is_string()) {
        return std::unexpected(fmt::format("invalid args `{}` for command `{}`: expected a string{}", key, command,
                                           optional ? " or null" : ""));
    }
    return found->get<std::string>();
}

// A path argument, UTF-8 on every platform (a char path would be read in the system's
// code page on Windows).
std::filesystem::path path_of(const std::string& text) {
    return {std::u8string(text.begin(), text.end())};
}

// A path as the page reads it: UTF-8 on every platform (string() gives the system's
// code page on Windows, which garbles a folder named in Chinese).
Json path_json(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// {ids: [id, ...]}: 1 to max_report_captures positive ids.
std::expected<std::vector<std::int64_t>, std::string> decode_ids(const Json& args, std::string_view command) {
    const std::string expected =
        fmt::format("invalid args `ids` for command `{}`: expected an array of 1 to {} capture ids", command,
                    report::max_report_captures);
    const auto it = args.is_object() ? args.find("ids") : args.end();
    if (!args.is_object() || it == args.end() || !it->is_array() || it->empty() ||
        it->size() > report::max_report_captures) {
        return std::unexpected(expected);
    }
    std::vector<std::int64_t> ids;
    for (const auto& item : *it) {
        auto id = decode_id(Json{{"id", item}}, command);
        if (!id) {
            return std::unexpected(expected);
        }
        ids.push_back(*id);
    }
    return ids;
}

// save_report's {ids: [id, ...]}, {set: id} or {items: [{id} | {set}, ...]}.
std::expected<std::vector<ReportItem>, std::string> decode_report_items(const Json& args) {
    constexpr std::string_view command = "save_report";
    if (args.is_object() && args.contains("set")) {
        auto id = decode_id(Json{{"id", args["set"]}}, command);
        if (!id) {
            return std::unexpected(std::string("invalid args `set` for command `save_report`: expected a set id"));
        }
        return std::vector{ReportItem{.id = *id, .set = true}};
    }
    if (args.is_object() && args.contains("items")) {
        const std::string expected =
            fmt::format("invalid args `items` for command `{}`: expected an array of 1 to {} items, each {{\"id\": "
                        "capture id}} or {{\"set\": set id}}",
                        command, report::max_report_captures);
        const Json& listed = args["items"];
        if (!listed.is_array() || listed.empty() || listed.size() > report::max_report_captures) {
            return std::unexpected(expected);
        }
        std::vector<ReportItem> items;
        for (const auto& item : listed) {
            if (!item.is_object() || item.size() != 1 || !(item.contains("id") || item.contains("set"))) {
                return std::unexpected(expected);
            }
            const bool set = item.contains("set");
            auto id = decode_id(Json{{"id", item.front()}}, command);
            if (!id) {
                return std::unexpected(expected);
            }
            items.push_back({.id = *id, .set = set});
        }
        return items;
    }
    auto ids = decode_ids(args, command);
    if (!ids) {
        return std::unexpected(std::move(ids.error()));
    }
    std::vector<ReportItem> items;
    for (const auto id : *ids) {
        items.push_back({.id = id, .set = false});
    }
    return items;
}

// What save_picture takes at most: a window-sized card and its charts are well under 10 MB.
constexpr std::size_t max_picture_bytes = std::size_t{64} << 20U;

// The argument `key` as text, required.
std::expected<std::string, std::string> required_text(const Json& args, const char* key, std::string_view command) {
    auto text = text_arg(args, key, command, false);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return std::move(*text).value_or(std::string());
}

CommandResult save_picture(const Json& args) {
    const auto path = required_text(args, "path", "save_picture");
    const auto png = required_text(args, "png", "save_picture");
    if (!path || !png) {
        return std::unexpected(!path ? path.error() : png.error());
    }
    const std::string& target = *path;
    const std::string& data = *png;
    const auto replace = args.find("replace");
    if (replace != args.end() && !replace->is_boolean() && !replace->is_null()) {
        return std::unexpected(std::string("invalid args `replace` for command `save_picture`: expected a boolean"));
    }
    constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
    std::optional<std::string> bytes;
    if (data.size() <= max_picture_bytes / 3 * 4 + 4) {
        bytes = decode_base64(data);
    }
    if (!bytes || !bytes->starts_with(png_signature)) {
        return std::unexpected(std::string("invalid args `png` for command `save_picture`: expected a PNG picture "
                                           "in base64, of at most 64 MiB"));
    }
    const bool over = replace != args.end() && replace->is_boolean() && replace->get<bool>();
    if (auto written = history::write_file_at(path_of(target), *bytes, over); !written) {
        return std::unexpected(history::export_error_text(written.error()));
    }
    return Json(target);
}

// set_capture_note, save_capture_file and import_capture: a capture's note, and
// captures to and from files.
void add_capture_file_commands(Dispatcher& dispatcher, const std::shared_ptr<CaptureHistory>& history) {
    // {id, note}: the user's words on the capture, lines allowed; null or "" removes it.
    dispatcher.add("set_capture_note", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "set_capture_note");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       const auto note = text_arg(args, "note", "set_capture_note", true);
                       if (!note) {
                           return std::unexpected(note.error());
                       }
                       return history->set_note(*id, note->value_or(""));
                   }));
    // {id, path, replace?}: the capture as Lorvane's capture file at a path the user
    // chose (a save dialog); an existing file is replaced only with replace: true.
    dispatcher.add("save_capture_file", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "save_capture_file");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       const auto path = text_arg(args, "path", "save_capture_file", false);
                       if (!path) {
                           return std::unexpected(path.error());
                       }
                       const auto replace = args.find("replace");
                       if (replace != args.end() && !replace->is_boolean() && !replace->is_null()) {
                           return std::unexpected(std::string(
                               "invalid args `replace` for command `save_capture_file`: expected a boolean"));
                       }
                       const bool over = replace != args.end() && replace->is_boolean() && replace->get<bool>();
                       auto saved = history->save_file(*id, path_of(**path), over);
                       return saved ? CommandResult(path_json(*saved)) : std::unexpected(std::move(saved.error()));
                   }));
    // {path, png, replace?}: a picture the page drew (base64 of a PNG file) written where
    // the user chose (a save dialog), as save_capture_file writes; answers the path.
    dispatcher.add("save_picture",
                   history_command([](const Json& args) -> CommandResult { return save_picture(args); }));
    // {path, process?, name?}: a capture file added to the history; answers {id}.
    dispatcher.add("import_capture", history_command([history](const Json& args) -> CommandResult {
                       const auto path = text_arg(args, "path", "import_capture", false);
                       const auto process = text_arg(args, "process", "import_capture", true);
                       const auto name = text_arg(args, "name", "import_capture", true);
                       for (const auto* arg : {&path, &process, &name}) {
                           if (!*arg) {
                               return std::unexpected(arg->error());
                           }
                       }
                       auto id = history->import_file(path_of(**path), *process, *name);
                       return id ? CommandResult(Json{{"id", *id}}) : std::unexpected(std::move(id.error()));
                   }));
}

} // namespace

void add_history_commands(Dispatcher& dispatcher, const std::shared_ptr<CaptureHistory>& history) {
    dispatcher.add("list_captures",
                   history_command([history](const Json&) -> CommandResult { return history->list(); }));
    dispatcher.add("get_capture", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "get_capture");
                       return id ? history->get(*id) : std::unexpected(id.error());
                   }));
    dispatcher.add("delete_capture", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "delete_capture");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       auto removed = history->remove(*id);
                       return removed ? CommandResult(Json(nullptr)) : std::unexpected(std::move(removed.error()));
                   }));
    dispatcher.add("export_capture", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "export_capture");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       auto path = history->export_csv(*id, std::nullopt);
                       return path ? CommandResult(path_json(*path)) : std::unexpected(std::move(path.error()));
                   }));
    // {ids} | {set} | {items: [{id} | {set}, ...]}: the report of one capture, of a set, or a
    // comparison of captures and sets, written into the download folder like an export.
    dispatcher.add("save_report", history_command([history](const Json& args) -> CommandResult {
                       const auto items = decode_report_items(args);
                       if (!items) {
                           return std::unexpected(items.error());
                       }
                       auto path = history->save_report(*items, std::nullopt);
                       return path ? CommandResult(path_json(*path)) : std::unexpected(std::move(path.error()));
                   }));
    // {id, name}: a name that tells two runs of one game apart; null or "" removes it.
    dispatcher.add("rename_capture", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "rename_capture");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       const auto name = args.find("name");
                       if (name == args.end() || !(name->is_string() || name->is_null())) {
                           return std::unexpected(std::string(
                               "invalid args `name` for command `rename_capture`: expected a string or null"));
                       }
                       return history->rename(*id, name->is_string() ? name->get_ref<const std::string&>() : "");
                   }));
    add_capture_file_commands(dispatcher, history);
}

} // namespace lorvane
