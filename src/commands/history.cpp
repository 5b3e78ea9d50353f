#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "report/report.hpp"

#include <fmt/format.h>

#include <vector>

namespace lorvane {
namespace {

// A history command: granted windows only, on the commands' lane, so a stop
// that waits never holds it up.
CommandEntry history_command(CommandHandler handler) {
    return {.handler = std::move(handler), .needs_grant = true, .lane = Lane::commands};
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
                       return path ? CommandResult(Json(path->string())) : std::unexpected(std::move(path.error()));
                   }));
    // {ids}: the report of one capture or a comparison, written into the download folder like an export.
    dispatcher.add("save_report", history_command([history](const Json& args) -> CommandResult {
                       const auto ids = decode_ids(args, "save_report");
                       if (!ids) {
                           return std::unexpected(ids.error());
                       }
                       auto path = history->save_report(*ids, std::nullopt);
                       return path ? CommandResult(Json(path->string())) : std::unexpected(std::move(path.error()));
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
}

} // namespace lorvane
